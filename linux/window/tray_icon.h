#pragma once

#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace sorvane {

enum class TrayAction { open, settings, quit };

// The program's icon in the desktop's tray (StatusNotifierItem or XEmbed,
// whichever the desktop offers), with its menu and notifications. Where the
// desktop has no tray the object still exists and its actions still work;
// nothing is shown. Loop thread only; needs a QApplication.
class TrayIcon {
 public:
  explicit TrayIcon(std::function<void(TrayAction)> onAction);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // The desktop shows the icon now.
  bool added() const;
  // The menu's item for `action`.
  QAction& action(TrayAction action);
  // What a click on the icon does: a click, a double click or a click on a
  // notification opens the window; the context menu runs by itself.
  void handleActivation(QSystemTrayIcon::ActivationReason reason);
  // A notification from the icon; false when the icon is not shown.
  bool showBalloon(const QString& title, const QString& text);
  // Notifications asked for, shown or not.
  int balloonsRequested() const { return balloonsRequested_; }

 private:
  std::function<void(TrayAction)> onAction_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QAction* open_ = nullptr;
  QAction* settings_ = nullptr;
  QAction* quit_ = nullptr;
  int balloonsRequested_ = 0;
};

// The program's icon from its resources; a drawn one when they are missing.
QIcon sorvaneIcon();

}  // namespace sorvane
