#pragma once

// What the desktop integration asks of the popup host process. PopupHost
// offers these operations; tests put their own recorder in its place.

#include <windows.h>

#include <functional>
#include <memory>

#include "host/popup/popup_host.h"
#include "host/popup/popup_window.h"

namespace sorvane {

class PopupLink {
 public:
  virtual ~PopupLink() = default;
  virtual bool ensureRunning() = 0;
  virtual void open(const PopupOpenRequest& request) = 0;
  virtual void hide(bool notify) = 0;
  // Hides the card and hands the focus back to `target`.
  virtual void hideAndFocus(HWND target) = 0;
  // Shows the card again with what it showed.
  virtual void showAgain() = 0;
};

// The link to the real popup host process.
class PopupHostLink final : public PopupLink {
 public:
  explicit PopupHostLink(PopupWindow::Delegate& delegate) : host_(delegate) {}
  bool ensureRunning() override { return host_.ensureRunning(); }
  void open(const PopupOpenRequest& request) override { host_.open(request); }
  void hide(bool notify) override { host_.hide(notify); }
  void hideAndFocus(HWND target) override { host_.hideAndFocus(target); }
  void showAgain() override { host_.showAgain(); }

 private:
  PopupHost host_;
};

// Makes the link with `delegate` receiving the popup's requests.
using PopupLinkFactory = std::function<std::unique_ptr<PopupLink>(PopupWindow::Delegate& delegate)>;

}  // namespace sorvane
