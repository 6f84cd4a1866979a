#pragma once

#include <memory>

#include "app/state/account_controller.h"
#include "app/state/root_controllers.h"
#include "base/event_loop.h"
#include "base/task.h"

namespace sorvane {

class CreateController;
class DesktopController;
class HistoryController;
class UpdateController;
class WritingController;

// The root's view of the real account state. The other real controllers
// implement their root interfaces themselves; the account's own load()
// takes whether to wait for the profile, which the root always does.
class AccountAdapter final : public AccountControl {
 public:
  explicit AccountAdapter(std::unique_ptr<AccountController> controller) : controller_(std::move(controller)) {}

  AccountController& get() { return *controller_; }

  // Re-reads the stored sign-in and waits for the profile.
  Task<void> load() override { return controller_->load(true); }
  bool isSignedIn() const override { return controller_->status() == AccountStatus::signedIn; }
  void dispose() override { controller_->dispose(); }

 private:
  std::unique_ptr<AccountController> controller_;
};

// The real controller behind a root interface that PlatformControllerFactory
// made; std::bad_cast for an object of another factory.
AccountController& realController(AccountControl& control);
UpdateController& realController(UpdateControl& control);
HistoryController& realController(HistoryControl& control);
WritingController& realController(WritingControl& control);
CreateController& realController(CreateControl& control);
DesktopController& realController(DesktopControl& control);

// Makes the app's real controllers from the process's services and
// settings, each from the real controllers made before it. A bundle that
// lacks a service a controller needs is a std::logic_error. Loop thread.
class PlatformControllerFactory final : public ControllerFactory {
 public:
  // `loop` must outlive every controller made here.
  explicit PlatformControllerFactory(EventLoop& loop = EventLoop::current()) : loop_(loop) {}

  std::unique_ptr<AccountControl> createAccount(const AppServices& services, AppSettings& settings) override;
  std::unique_ptr<UpdateControl> createUpdate(const AppServices& services, bool justUpdated,
                                              AppSettings& settings) override;
  std::unique_ptr<HistoryControl> createHistory(const AppServices& services, AppSettings& settings) override;
  std::unique_ptr<WritingControl> createWriting(const AppServices& services, AccountControl& account,
                                                AppSettings& settings, HistoryControl& history) override;
  std::unique_ptr<CreateControl> createCreate(const AppServices& services, AccountControl& account,
                                              HistoryControl& history) override;
  std::unique_ptr<DesktopControl> createDesktop(const AppServices& services, AppSettings& settings,
                                                WritingControl& writing) override;

 private:
  EventLoop& loop_;
};

}  // namespace sorvane
