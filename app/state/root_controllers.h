#pragma once

#include <memory>

#include "base/task.h"

namespace sorvane {

class AppSettings;
struct AppServices;

// What the root app state needs of the controllers it owns. Each is created
// by the root once, on first use, and disposed by it; after dispose() a
// controller never notifies again. Loop thread only.
class RootController {
 public:
  RootController() = default;
  RootController(const RootController&) = delete;
  RootController& operator=(const RootController&) = delete;
  virtual ~RootController() = default;

  virtual void dispose() = 0;
};

// The sign-in state.
class AccountControl : public RootController {
 public:
  // Re-reads the stored sign-in and fetches the profile. Never fails.
  virtual Task<void> load() = 0;
  virtual bool isSignedIn() const = 0;
};

// Update checks.
class UpdateControl : public RootController {
 public:
  // Cleans up old downloads and starts a first check; returns at once.
  virtual void start() = 0;
  // Starts a check only when the last successful one is stale; returns at once.
  virtual void checkIfStale() = 0;
};

class HistoryControl : public RootController {};
class WritingControl : public RootController {};
class CreateControl : public RootController {};
class DesktopControl : public RootController {};

// Makes the root's controllers. The parameters are exactly what each
// controller is built from; the root calls each method at most once, and only
// after the controllers passed in exist.
class ControllerFactory {
 public:
  virtual ~ControllerFactory() = default;

  virtual std::unique_ptr<AccountControl> createAccount(const AppServices& services, AppSettings& settings) = 0;
  virtual std::unique_ptr<UpdateControl> createUpdate(const AppServices& services, bool justUpdated,
                                                      AppSettings& settings) = 0;
  virtual std::unique_ptr<HistoryControl> createHistory(const AppServices& services, AppSettings& settings) = 0;
  virtual std::unique_ptr<WritingControl> createWriting(const AppServices& services, AccountControl& account,
                                                        AppSettings& settings, HistoryControl& history) = 0;
  virtual std::unique_ptr<CreateControl> createCreate(const AppServices& services, AccountControl& account,
                                                      HistoryControl& history) = 0;
  virtual std::unique_ptr<DesktopControl> createDesktop(const AppServices& services, AppSettings& settings,
                                                        WritingControl& writing) = 0;
};

}  // namespace sorvane
