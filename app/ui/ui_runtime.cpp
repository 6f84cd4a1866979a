#include "app/ui/ui_runtime.h"

#include <QFile>
#include <QUrl>

namespace sorvane {

UiRuntime::UiRuntime(QObject* parent) : QObject(parent) {
  reducedMotion_ = qEnvironmentVariableIntValue("SORVANE_REDUCED_MOTION") == 1;
}

void UiRuntime::setReducedMotion(bool value) {
  if (value == reducedMotion_) return;
  reducedMotion_ = value;
  Q_EMIT reducedMotionChanged();
}

bool UiRuntime::hasFile(const QString& url) const {
  QUrl parsed(url);
  if (parsed.scheme() == QLatin1String("qrc")) return QFile::exists(QLatin1Char(':') + parsed.path());
  if (parsed.isLocalFile()) return QFile::exists(parsed.toLocalFile());
  return false;
}

}  // namespace sorvane
