/*
 * Answers the screens' questions about files and the clipboard through Qt. The one state kept is
 * the reduced-motion flag, read from the environment at construction and changed later through its
 * setter.
 */
#include "app/ui/ui_runtime.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

namespace sorvane {

UiRuntime::UiRuntime(QObject* parent) : QObject(parent) {
  reducedMotion_ = qEnvironmentVariableIntValue("SORVANE_REDUCED_MOTION") == 1;
}

void UiRuntime::setReducedMotion(bool value) {
  // Setting the value it already has emits nothing, so bindings are not re-evaluated.
  if (value == reducedMotion_) return;
  reducedMotion_ = value;
  Q_EMIT reducedMotionChanged();
}

bool UiRuntime::hasFile(const QString& url) const {
  QUrl parsed(url);
  // Qt opens resources by a colon path: "qrc:/a/b.qml" is tested as ":/a/b.qml".
  if (parsed.scheme() == QLatin1String("qrc")) return QFile::exists(QLatin1Char(':') + parsed.path());
  if (parsed.isLocalFile()) return QFile::exists(parsed.toLocalFile());
  return false;
}

void UiRuntime::copyText(const QString& text) const {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

QString UiRuntime::clipboardText() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->text() : QString();
}

}  // namespace sorvane
