/*
 * Builds the app's real controllers from the services bundle and hands them out as the root's
 * interfaces. When a controller depends on another, the factory receives that one as an interface
 * and casts it back with realController(). This fixes the order of creation: account and history
 * come before writing and create, and writing comes before desktop. Each needed service passes
 * through required(), so a gap in the bundle shows up when the controller is made and not at its
 * first use.
 */
#include "app/state/platform_controllers.h"

#include <stdexcept>
#include <string>

#include "app/state/app_services.h"
#include "app/state/create_controller.h"
#include "app/state/desktop_controller.h"
#include "app/state/history_controller.h"
#include "app/state/update_controller.h"
#include "app/state/writing_controller.h"

namespace sorvane {

namespace {

// Gives a reference to the service while the bundle keeps ownership, so the bundle's service must
// outlive whatever stores the reference. The name is used only in the exception's message.
template <class Service>
Service& required(const std::unique_ptr<Service>& service, const char* name) {
  if (!service) throw std::logic_error(std::string("the services bundle has no ") + name);
  return *service;
}

// The same check for services the bundle holds by value in an optional; the result is const
// because the bundle is passed as const.
template <class Service>
const Service& required(const std::optional<Service>& service, const char* name) {
  if (!service) throw std::logic_error(std::string("the services bundle has no ") + name);
  return *service;
}

}  // namespace

// The account needs one step more than the others: AccountController does not implement the root
// interface itself, so the cast finds the adapter and get() returns the controller inside it.
AccountController& realController(AccountControl& control) { return dynamic_cast<AccountAdapter&>(control).get(); }
// Here and below the interface object is the controller itself. Casting a reference rather than a
// pointer makes a wrong type throw instead of yielding null.
UpdateController& realController(UpdateControl& control) { return dynamic_cast<UpdateController&>(control); }
HistoryController& realController(HistoryControl& control) { return dynamic_cast<HistoryController&>(control); }
WritingController& realController(WritingControl& control) { return dynamic_cast<WritingController&>(control); }
CreateController& realController(CreateControl& control) { return dynamic_cast<CreateController&>(control); }
DesktopController& realController(DesktopControl& control) { return dynamic_cast<DesktopController&>(control); }

std::unique_ptr<AccountControl> PlatformControllerFactory::createAccount(const AppServices& services,
                                                                         AppSettings& settings) {
  // Only the main app passes the old API key's slot, so only it clears it.
  auto controller = std::make_unique<AccountController>(required(services.api, "api"), settings,
                                                        required(services.secrets, "secrets"),
                                                        required(services.legacyKeys, "legacyKeys"), services.openUrl);
  // The adapter takes ownership of the controller, so references obtained through realController()
  // are valid only as long as the adapter lives.
  return std::make_unique<AccountAdapter>(std::move(controller));
}

std::unique_ptr<UpdateControl> PlatformControllerFactory::createUpdate(const AppServices& services, bool justUpdated,
                                                                       AppSettings& settings) {
  return std::make_unique<UpdateController>(required(services.api, "api"), required(services.updater, "updater"),
                                            required(services.desktop, "desktop"), settings, justUpdated,
                                            services.openUrl, loop_);
}

std::unique_ptr<HistoryControl> PlatformControllerFactory::createHistory(const AppServices& services,
                                                                         AppSettings& settings) {
  // History takes the desktop bridge's entry stream and not the bridge itself, so popup
  // suggestions reach it without passing through DesktopController.
  return std::make_unique<HistoryController>(required(services.desktop, "desktop").historyEntries(), settings,
                                             required(services.historyStore, "historyStore"), loop_);
}

std::unique_ptr<WritingControl> PlatformControllerFactory::createWriting(const AppServices& services,
                                                                         AccountControl& account, AppSettings& settings,
                                                                         HistoryControl& history) {
  // The history is passed by address here, while createCreate() passes a reference; both point to
  // the same controller, which the caller owns.
  return std::make_unique<WritingController>(required(services.api, "api"), realController(account), settings,
                                             &realController(history));
}

std::unique_ptr<CreateControl> PlatformControllerFactory::createCreate(const AppServices& services,
                                                                       AccountControl& account,
                                                                       HistoryControl& history) {
  return std::make_unique<CreateController>(required(services.api, "api"), realController(account),
                                            realController(history));
}

std::unique_ptr<DesktopControl> PlatformControllerFactory::createDesktop(const AppServices& services,
                                                                         AppSettings& settings,
                                                                         WritingControl& writing) {
  // Uses the same bridge as the history and update controllers, and the writing controller that
  // shortcut text is loaded into. Both must outlive the result, which keeps references to them.
  return std::make_unique<DesktopController>(required(services.desktop, "desktop"), settings, realController(writing));
}

}  // namespace sorvane
