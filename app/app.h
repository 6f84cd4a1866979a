#pragma once

#include <memory>

#include "app/state/app_services.h"
#include "app/state/app_settings.h"
#include "app/state/root_controllers.h"
#include "base/event_loop.h"
#include "base/notifier.h"

namespace sorvane {

// The root of the app, created once by the entry point: the process's
// settings (already loaded) and services, which outlive everything below
// the root, and whether this is the first start after an update.
struct TolvikApp {
  std::unique_ptr<AppSettings> settings;
  std::unique_ptr<AppServices> services;
  bool justUpdated = false;
};

// The application lifecycle as the UI engine reports it.
enum class AppLifecycleState { resumed, inactive, hidden, paused };

// The root app state: owns the six controllers, creates each on first use,
// refreshes updates and the account when the window comes back to the
// foreground (at most once a minute), and disposes everything in a fixed
// order. Loop thread only.
class TolvikAppState {
 public:
  // `app`, `lifecycle` and `loop` must outlive this state.
  TolvikAppState(TolvikApp& app, std::unique_ptr<ControllerFactory> factory, EventStream<AppLifecycleState>& lifecycle,
                 EventLoop& loop = EventLoop::current());
  TolvikAppState(const TolvikAppState&) = delete;
  TolvikAppState& operator=(const TolvikAppState&) = delete;
  ~TolvikAppState();

  // Once, when the root is first shown: starts the account load and the
  // update checks without waiting for them, then listens for resumes. A
  // second call is a std::logic_error.
  void start();

  // Created on first use, together with what each is built from.
  AccountControl& account();
  UpdateControl& update();
  HistoryControl& history();
  WritingControl& writing();
  CreateControl& create();
  DesktopControl& desktop();

  // Stops listening for resumes, then disposes the controllers that exist:
  // update, desktop, writing, create, history, account. Repeating it is
  // harmless; controllers are not available afterwards.
  void dispose();

 private:
  void onResumed();
  void requireLive() const;

  TolvikApp& app_;
  std::unique_ptr<ControllerFactory> factory_;
  EventStream<AppLifecycleState>& lifecycleEvents_;
  EventLoop& loop_;

  std::unique_ptr<AccountControl> _account;
  std::unique_ptr<UpdateControl> _update;
  std::unique_ptr<HistoryControl> _history;
  std::unique_ptr<WritingControl> _writing;
  std::unique_ptr<CreateControl> _create;
  std::unique_ptr<DesktopControl> _desktop;
  Subscription _lifecycle;
  bool started_ = false;
  bool disposed_ = false;
  Clock::time_point lastRefresh_;
};

}  // namespace sorvane
