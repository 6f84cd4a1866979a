#include "app/app.h"

#include <stdexcept>

namespace sorvane {

namespace {
// Start-up has just loaded the account and looked for updates, so the first
// minute needs no refresh, and later ones come at most once a minute.
constexpr auto kRefreshGate = std::chrono::seconds(60);
}  // namespace

TolvikAppState::TolvikAppState(TolvikApp& app, std::unique_ptr<ControllerFactory> factory,
                               EventStream<AppLifecycleState>& lifecycle, EventLoop& loop)
    : app_(app), factory_(std::move(factory)), lifecycleEvents_(lifecycle), loop_(loop), lastRefresh_(loop.now()) {}

TolvikAppState::~TolvikAppState() { dispose(); }

void TolvikAppState::start() {
  requireLive();
  if (started_) throw std::logic_error("the root app state was started twice");
  started_ = true;
  spawn(account().load());
  update().start();
  _lifecycle = lifecycleEvents_.listen([this](AppLifecycleState state) {
    if (state == AppLifecycleState::resumed) onResumed();
  });
}

void TolvikAppState::onResumed() {
  Clock::time_point now = loop_.now();
  if (now - lastRefresh_ < kRefreshGate) return;
  lastRefresh_ = now;
  update().checkIfStale();
  if (account().isSignedIn()) spawn(account().load());
}

AccountControl& TolvikAppState::account() {
  requireLive();
  if (!_account) _account = factory_->createAccount(*app_.services, *app_.settings);
  return *_account;
}

UpdateControl& TolvikAppState::update() {
  requireLive();
  if (!_update) _update = factory_->createUpdate(*app_.services, app_.justUpdated, *app_.settings);
  return *_update;
}

HistoryControl& TolvikAppState::history() {
  requireLive();
  if (!_history) _history = factory_->createHistory(*app_.services, *app_.settings);
  return *_history;
}

WritingControl& TolvikAppState::writing() {
  requireLive();
  if (!_writing) {
    AccountControl& accountController = account();
    HistoryControl& historyController = history();
    _writing = factory_->createWriting(*app_.services, accountController, *app_.settings, historyController);
  }
  return *_writing;
}

CreateControl& TolvikAppState::create() {
  requireLive();
  if (!_create) {
    AccountControl& accountController = account();
    HistoryControl& historyController = history();
    _create = factory_->createCreate(*app_.services, accountController, historyController);
  }
  return *_create;
}

DesktopControl& TolvikAppState::desktop() {
  requireLive();
  if (!_desktop) {
    WritingControl& writingController = writing();
    _desktop = factory_->createDesktop(*app_.services, *app_.settings, writingController);
  }
  return *_desktop;
}

void TolvikAppState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  _lifecycle.reset();
  RootController* const inDisposalOrder[] = {_update.get(), _desktop.get(), _writing.get(),
                                             _create.get(), _history.get(), _account.get()};
  for (RootController* controller : inDisposalOrder) {
    if (controller) controller->dispose();
  }
  // The same order frees each controller before those it was built from.
  _update.reset();
  _desktop.reset();
  _writing.reset();
  _create.reset();
  _history.reset();
  _account.reset();
}

void TolvikAppState::requireLive() const {
  if (disposed_) throw std::logic_error("the root app state is disposed");
}

}  // namespace sorvane
