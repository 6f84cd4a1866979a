#pragma once

// The UI engine's Qt embedding: a QQuickWindow whose content the app module
// sets, the QML engine its screens are made in, and the module runner that
// carries the named channels between host and module.

#include <QPointer>
#include <QSize>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/binary_messenger.h"
#include "base/event_loop.h"
#include "engine/entry_point.h"
#include "engine/module_runner.h"
#include "engine/qt/qt_surface.h"

class QObject;

namespace sorvane {

// Owns the engine, its window and the module running in it. Loop thread
// only; construct it after the QGuiApplication and destroy it before.
class QtViewController : public QtSurface {
 public:
  // Without a loop on this thread or an entry point of the name there is no
  // engine: no window, nothing runs. Otherwise the window is created hidden
  // at `size` logical pixels and the entry point runs from the loop with
  // `arguments`, after the host had its turn to install its channels.
  QtViewController(QSize size, const std::string& entryPoint, std::vector<std::string> arguments,
                   const EntryPointLookup& lookup);
  // The module goes first, then the content it may have left in the
  // window, then the window and the QML engine.
  ~QtViewController() override;

  bool hasEngine() const { return runner_ != nullptr; }
  // The entry point has run and left a module running.
  bool isModuleRunning() const { return runner_ && runner_->isRunning(); }
  // The host's side of the module's channels. Only with an engine.
  BinaryMessenger& messenger() { return runner_->hostMessenger(); }

  // QtSurface; only with an engine.
  QQmlEngine& qmlEngine() override { return *qmlEngine_; }
  QQuickWindow& window() override { return *window_; }
  void setContent(QQuickItem* root) override;

  // Runs `callback` once, after the next frame with the module's content
  // has been presented. Qt Quick draws only exposed windows, so for a hidden
  // window that is the first such frame after it is shown; frames drawn
  // before the module set its content are the window's empty background,
  // which no host should take for the module's first frame.
  void setNextFrameCallback(std::function<void()> callback);
  // Draws a new frame soon, whatever changed.
  void forceRedraw();
  // Takes the system's current default font as the application's and
  // redraws. Qt reads the font files themselves once, at start-up.
  void reloadSystemFonts();
  // Physical pixels per logical pixel on the window's screen, and the same
  // as a DPI where 96 is a scale of 1.
  double devicePixelRatio() const;
  int dpi() const;

  // For a window embedded in a host's window, whose own state says nothing
  // of the host's: from now on only reportLifecycle() sets the lifecycle.
  void takeLifecycleFromHost() { lifecycleFromHost_ = true; }
  void reportLifecycle(EngineLifecycle state);

 protected:
  // Ends the module before the rest of the engine; a subclass whose members
  // the module may hold calls it first in its destructor.
  void endModule() { runner_.reset(); }

 private:
  void frameSwapped();
  void updateLifecycle();
  void fitContent();

  std::unique_ptr<QQmlEngine> qmlEngine_;
  std::unique_ptr<QQuickWindow> window_;
  // Owns the connections to the window and the application, which end with
  // it; declared after the window so that it goes first.
  std::unique_ptr<QObject> connections_;
  QPointer<QQuickItem> content_;
  // Whether the frame last synchronised had content. Written on the render
  // thread while this one waits for the sync, read here afterwards.
  std::atomic<bool> contentSynchronised_{false};
  std::vector<std::function<void()>> nextFrame_;
  bool lifecycleFromHost_ = false;
  std::unique_ptr<ModuleRunner> runner_;
};

}  // namespace sorvane
