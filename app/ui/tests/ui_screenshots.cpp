// Renders the shell and the controls gallery in light and dark, 500 and
// 1200 px wide, to PNG files in the folder given as the only argument.

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <cstdio>
#include <memory>
#include <string>

#include "app/ui/tests/ui_test_rig.h"

using sorvane::ThemeMode;
using sorvane::testing_support::UiRig;

namespace {

bool save(UiRig& rig, const QString& path) {
  // Give animations started by the last change time to settle.
  rig.pumpUntil([] { return false; }, std::chrono::milliseconds(450));
  QImage image = rig.view().grabWindow();
  if (image.isNull() || !image.save(path)) {
    std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  sorvane::testing_support::ensureGuiApplication();
  QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(".")) {
    std::fprintf(stderr, "could not create %s\n", argv[1]);
    return 1;
  }
  bool ok = true;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    const char* modeName = mode == ThemeMode::light ? "light" : "dark";
    for (int width : {500, 1200}) {
      UiRig rig;
      rig.h.settings.setThemeMode(mode);
      rig.show(width, 800);
      ok &= save(rig, folder.filePath(QStringLiteral("shell_%1_%2.png").arg(modeName).arg(width)));

      QQmlComponent component(&rig.engine(), QUrl("qrc:/qt/qml/Sorvane/controls/ControlsGallery.qml"));
      std::unique_ptr<QObject> gallery(component.create(qmlContext(&rig.root())));
      auto* item = qobject_cast<QQuickItem*>(gallery.get());
      if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
      }
      item->setParentItem(&rig.root());
      item->setSize(QSizeF(width, 800));
      item->setZ(10);
      ok &= save(rig, folder.filePath(QStringLiteral("controls_%1_%2.png").arg(modeName).arg(width)));
    }
  }
  return ok ? 0 : 1;
}
