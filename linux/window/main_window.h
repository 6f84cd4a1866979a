#pragma once

#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/binary_messenger.h"
#include "engine/entry_point.h"
#include "engine/qt/qt_view_controller.h"
#include "linux/window/tray_icon.h"

class QObject;

namespace sorvane {

inline constexpr char kMainWindowTitle[] = "Sorvane";
// Logical pixels; Qt scales them to the screen.
inline constexpr QSize kMainWindowSize{1200, 780};
inline constexpr QSize kMainWindowMinimumSize{760, 560};
inline constexpr char kStillRunningTitle[] = "Sorvane is still running";
inline constexpr char kStillRunningText[] =
    "The Sorvane button and shortcut keep working. Open or quit Sorvane from its icon here.";

struct MainWindowOptions {
  std::string entryPoint = "main";
  // The program's arguments, without the program, for the module.
  std::vector<std::string> arguments;
  EntryPointLookup lookup;
  // Started with "--background": the window stays hidden while the module
  // runs in it, until something brings it to the front.
  bool startHidden = false;
};

// The Linux program's main window: its content is the engine's view running
// the app module, with the tray icon and the background mode. Closing it
// hides it while background mode is on; quitting runs `onQuit`, which ends
// the loop. Loop thread only; needs a QApplication.
class MainWindow {
 public:
  MainWindow(MainWindowOptions options, std::function<void()> onQuit);
  // The tray icon goes first, then the engine.
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the engine and the window and starts the module; false when
  // there is no engine. Unless started hidden, the window is shown and
  // made opaque once its first frame has been presented.
  bool create();

  QtViewController& viewController() { return *controller_; }
  // The host's side of the module's channels.
  BinaryMessenger& messenger() { return controller_->messenger(); }
  TrayIcon& trayIcon() { return *tray_; }

  // Shows the window (restored when minimised), raises it and asks for the
  // focus; where the window manager refuses, the window asks for attention.
  void bringToFront();
  // Asks the app for its settings page, then brings the window forward.
  void openSettings();
  // Really closes the window and ends the program, background mode or not.
  void requestQuit();
  // The app's background choice; on until the app says otherwise.
  void setRunInBackground(bool on) { runInBackground_ = on; }
  bool runInBackground() const { return runInBackground_; }
  bool quitting() const { return quitting_; }

 private:
  class CloseFilter;
  // Whether a close request goes ahead; false when it hid the window.
  bool allowClose();
  void onTrayAction(TrayAction action);
  // Runs onQuit once, however many ways the quit arrived.
  void finish();

  MainWindowOptions options_;
  std::function<void()> onQuit_;
  bool runInBackground_ = true;
  bool quitting_ = false;
  bool balloonShown_ = false;
  bool finished_ = false;
  std::unique_ptr<QtViewController> controller_;
  std::unique_ptr<CloseFilter> closeFilter_;
  std::unique_ptr<TrayIcon> tray_;
};

}  // namespace sorvane
