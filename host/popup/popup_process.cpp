/*
 * Runs the popup host process: it checks that the main process's link window exists, sets up the
 * card and its own end of the link, says hello and loops until told to quit or, with the watchdog
 * on, until that window is gone. Messages from the main process arrive in handle() and drive the
 * card; the card's requests go out through the delegate methods. An accept leaves its reply object
 * in waiting_ under a fresh id until acceptResult brings that id back or the process object is
 * destroyed.
 */
#include "host/popup/popup_process.h"

#include <utility>

#include "base/win32_loop.h"

namespace sorvane {
namespace {

constexpr UINT kWatchdogMs = 2000;
constexpr int kExitUnreachable = 1;

// Handed over through success(), not error(): the failure is in the value.
EncodableValue goneResult() {
  return EncodableMap{{EncodableValue("ok"), EncodableValue(false)}, {EncodableValue("error"), EncodableValue("gone")}};
}

// The watchdog's thread timer has no context of its own: the window it
// watches is kept per thread.
thread_local HWND watchedLink = nullptr;

void CALLBACK watchdogTick(HWND, UINT, UINT_PTR, DWORD) {
  if (!::IsWindow(watchedLink)) ::PostQuitMessage(0);
}

}  // namespace

PopupProcess::PopupProcess(HWND mainLinkWindow, EntryPointLookup lookup, EngineViewFactory createView)
    : mainLink_(mainLinkWindow),
      window_(*this, std::move(lookup), std::move(createView)),
      endpoint_([this](const std::string& name, const EncodableValue& value) { handle(name, value); }) {
  ::GetWindowThreadProcessId(mainLink_, &mainProcessId_);
  endpoint_.setPeerProcess(mainProcessId_);
}

PopupProcess::~PopupProcess() {
  // Replies still waiting are answered, so no accept is left open. The map is emptied first, since
  // a reply may run code that comes back to this object.
  std::map<std::int64_t, std::unique_ptr<MethodResultSink>> waiting = std::move(waiting_);
  for (auto& [id, reply] : waiting) reply->success(goneResult());
}

bool PopupProcess::start() {
  if (mainProcessId_ == 0 || !endpoint_.handle()) return false;
  // A card that cannot be created now is tried again on the next "open".
  window_.create();
  // Sent last: the main process may answer with a pending open, and this end must be ready for it.
  return endpoint_.send(mainLink_, "hello", EncodableMap{{EncodableValue("window"), encodeWindow(endpoint_.handle())}});
}

// Windows normally refuses the foreground to a background process. The permission is given before
// a request is sent, as handling it may bring up a window in the main process.
void PopupProcess::allowForeground() const { ::AllowSetForegroundWindow(mainProcessId_); }

void PopupProcess::accept(std::string text, std::unique_ptr<MethodResultSink> reply) {
  allowForeground();
  const std::int64_t id = nextRequestId_++;
  EncodableValue message = EncodableMap{{EncodableValue("id"), EncodableValue(id)},
                                        {EncodableValue("text"), EncodableValue(std::move(text))}};
  bool sent = endpoint_.send(mainLink_, "accept", message);
  wipeStrings(message);
  if (!sent) {
    reply->success(goneResult());
    return;
  }
  // Storing after the send is early enough: an acceptResult arriving meanwhile is only queued and
  // reaches handle() from the message loop.
  waiting_[id] = std::move(reply);
}

void PopupProcess::openSettings() {
  allowForeground();
  endpoint_.send(mainLink_, "openSettings", EncodableValue());
}

void PopupProcess::openInTolvik(std::string text) {
  allowForeground();
  EncodableValue message = EncodableMap{{EncodableValue("text"), EncodableValue(std::move(text))}};
  endpoint_.send(mainLink_, "openInTolvik", message);
  wipeStrings(message);
}

void PopupProcess::addHistory(EncodableValue entry) {
  allowForeground();
  EncodableValue message = EncodableMap{{EncodableValue("entry"), std::move(entry)}};
  endpoint_.send(mainLink_, "history", message);
  wipeStrings(message);
}

void PopupProcess::handle(const std::string& name, const EncodableValue& value) {
  if (name == "open") {
    const EncodableValue* request = value.find("request");
    if (!request || !request->asMap()) return;
    // A missing or non-boolean value reads as false.
    const EncodableValue* preferAbove = value.find("preferAbove");
    window_.open(*request->asMap(), decodeRect(value.find("field")), decodeRect(value.find("button")),
                 decodeWindow(value.find("target")), preferAbove && preferAbove->asBool() == true);
  } else if (name == "hide") {
    const EncodableValue* notify = value.find("notify");
    window_.hide(notify && notify->asBool() == true);
  } else if (name == "hideAndFocus") {
    window_.hideAndFocus(decodeWindow(value.find("window")));
  } else if (name == "showAgain") {
    window_.showAgain();
  } else if (name == "acceptResult") {
    const EncodableValue* idValue = value.find("id");
    std::int64_t id = idValue ? idValue->asInt64().value_or(-1) : -1;
    auto waiting = waiting_.find(id);
    // An id that is unknown, missing or already answered is ignored.
    if (waiting == waiting_.end()) return;
    // Removed before it is completed, so a reply that starts another accept finds the map in
    // order.
    std::unique_ptr<MethodResultSink> reply = std::move(waiting->second);
    waiting_.erase(waiting);
    const EncodableValue* error = value.find("error");
    if (error && error->asString()) {
      const EncodableValue* message = value.find("message");
      reply->error(*error->asString(), message && message->asString() ? *message->asString() : std::string());
    } else {
      const EncodableValue* result = value.find("value");
      reply->success(result ? *result : EncodableValue());
    }
  } else if (name == "quit") {
    ::PostQuitMessage(0);
  }
}

int runPopupProcess(std::uint64_t mainLinkWindow, const EntryPointLookup& lookup, const PopupProcessOptions& options) {
  HWND mainLink = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(mainLinkWindow));
  if (!::IsWindow(mainLink)) return kExitUnreachable;

  Win32Loop loop;
  int exitCode = kExitUnreachable;
  {
    // The inner block destroys this object while the loop still exists, since waiting replies may
    // run at that point.
    PopupProcess process(mainLink, lookup, options.engine.createView);
    if (!process.start()) return kExitUnreachable;
    UINT_PTR watchdog = 0;
    if (options.watchdog) {
      // Set before the timer starts, as the tick reads it; a null window there would end the loop
      // at the first tick.
      watchedLink = mainLink;
      watchdog = ::SetTimer(nullptr, 0, kWatchdogMs, &watchdogTick);
    }
    exitCode = options.engine.runLoop ? options.engine.runLoop(loop) : loop.run();
    // Zero means that no timer was asked for or that none could be made.
    if (watchdog) ::KillTimer(nullptr, watchdog);
  }
  return exitCode;
}

}  // namespace sorvane
