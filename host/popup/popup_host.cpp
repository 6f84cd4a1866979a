/*
 * Runs the main process's end of the popup link. An open request goes straight to the popup host
 * process when that is alive and has said hello; otherwise it waits in pendingOpen_, a process is
 * launched if none is alive, and the hello handler sends the request. Messages from the process
 * arrive in handle(), which passes them to the delegate; an accept is answered later under the id
 * it came with. stop() clears process_, peer_ and processId_ together, and launch() calls it
 * before starting a successor.
 */
#include "host/popup/popup_host.h"

#include <functional>
#include <string>
#include <utility>

#include "base/secure_buffer.h"
#include "base/standard_codec.h"
#include "host/desktop/app_identity.h"

namespace sorvane {
namespace {

// Shortest gap between two launches, so a process that dies at once is not restarted in a tight
// loop. Only a successful start counts.
constexpr DWORD kLaunchThrottleMs = 3000;
constexpr DWORD kStopWaitMs = 500;
constexpr DWORD kModulePathCapacity = 520;

std::string keyString(const char* key) { return key; }

}  // namespace

PopupHost::PopupHost(PopupWindow::Delegate& delegate)
    : delegate_(delegate),
      endpoint_([this](const std::string& name, const EncodableValue& value) { handle(name, value); }),
      liveness_(std::make_shared<PopupHost*>(this)) {}

PopupHost::~PopupHost() {
  // Goes first: a reply completed while the rest is torn down then finds no host to send through.
  liveness_.reset();
  dropPendingOpen();
  stop();
}

void PopupHost::dropPendingOpen() {
  if (pendingOpen_) wipeStrings(*pendingOpen_);
  pendingOpen_.reset();
}

bool PopupHost::isAlive() const { return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

bool PopupHost::ensureRunning() { return isAlive() || launch(); }

bool PopupHost::launch() {
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 it is
  // 512 ms, still within the 3000.
  if (lastLaunchTick_ != 0 && ::GetTickCount() - lastLaunchTick_ < kLaunchThrottleMs) return false;
  stop();
  if (!endpoint_.handle()) return false;

  wchar_t path[kModulePathCapacity];
  DWORD length = ::GetModuleFileNameW(nullptr, path, kModulePathCapacity);
  if (length == 0 || length >= kModulePathCapacity) return false;
  // The window handle travels as a decimal number: 0x1A2B becomes --popup-host=6699.
  std::wstring commandLine = L"\"" + std::wstring(path, length) + L"\" --popup-host=" +
                             std::to_wstring(reinterpret_cast<std::uintptr_t>(endpoint_.handle()));

  // The job's handle stays open as long as this host, so Windows ends a process placed in the job
  // even if the main process crashes. The job is set up once and reused for later launches; a
  // failed set-up is not tried again.
  if (!jobTried_) {
    jobTried_ = true;
    win::UniqueKernelHandle job(::CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // Without the limit the job would not end the process: no job then.
    if (job && ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      job_ = std::move(job);
    }
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  // Started suspended so that it can join the job before it runs any code. CreateProcessW may
  // write to the command line, hence the mutable buffer.
  if (!::CreateProcessW(path, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &created)) {
    return false;
  }
  win::UniqueKernelHandle thread(created.hThread);
  process_.reset(created.hProcess);
  if (job_) ::AssignProcessToJobObject(job_.get(), created.hProcess);
  ::ResumeThread(thread.get());

  processId_ = created.dwProcessId;
  // 0 means "no throttle", so a launch at tick 0 counts as tick 1.
  lastLaunchTick_ = ::GetTickCount();
  if (lastLaunchTick_ == 0) lastLaunchTick_ = 1;
  // Setting this after the start is early enough: a hello is received only once this thread is
  // back at its messages.
  endpoint_.setPeerProcess(processId_);
  publishPopupHostProcessId(processId_);
  return true;
}

void PopupHost::stop() {
  if (peer_) endpoint_.send(peer_, "quit", EncodableValue());
  peer_ = nullptr;
  if (process_) {
    if (::WaitForSingleObject(process_.get(), kStopWaitMs) != WAIT_OBJECT_0) ::TerminateProcess(process_.get(), 0);
    process_.reset();
  }
  processId_ = 0;
  endpoint_.setPeerProcess(0);
  publishPopupHostProcessId(0);
}

bool PopupHost::send(const char* name, const EncodableValue& value) {
  if (endpoint_.send(peer_, name, value)) return true;
  // A peer that is only slow is kept; a dead one is forgotten, so the next open waits for a new
  // hello.
  if (!isAlive()) peer_ = nullptr;
  return false;
}

void PopupHost::allowForeground() const {
  if (processId_) ::AllowSetForegroundWindow(processId_);
}

void PopupHost::open(const PopupOpenRequest& request) {
  EncodableValue value = EncodableMap{
      {keyString("request"), request.request},           {keyString("field"), encodeRect(request.field)},
      {keyString("button"), encodeRect(request.button)}, {keyString("target"), encodeWindow(request.target)},
      {keyString("preferAbove"), request.preferAbove},
  };
  bool alive = isAlive();
  if (alive && peer_) {
    allowForeground();
    if (send("open", value)) {
      wipeStrings(value);
      return;
    }
    // The send may have failed because the process died meanwhile.
    alive = isAlive();
  }
  dropPendingOpen();
  pendingOpen_ = std::move(value);
  if (!alive) {
    // An open request skips the throttle. If the launch fails, the request stays pending for the
    // next process that says hello.
    lastLaunchTick_ = 0;
    launch();
  }
}

void PopupHost::hide(bool notify) {
  // Otherwise a late hello would show a card that was already dismissed.
  dropPendingOpen();
  send("hide", EncodableMap{{keyString("notify"), notify}});
}

void PopupHost::hideAndFocus(HWND target) {
  dropPendingOpen();
  send("hideAndFocus", EncodableMap{{keyString("window"), encodeWindow(target)}});
}

void PopupHost::showAgain() {
  allowForeground();
  send("showAgain", EncodableValue());
}

namespace {

// Sends the outcome of one "accept" back as "acceptResult", unless the host
// is gone by then.
BinaryReply acceptReply(std::weak_ptr<PopupHost*> liveness, std::int64_t id,
                        std::function<void(PopupHost&, const EncodableValue&)> sendResult) {
  return [liveness = std::move(liveness), id, sendResult = std::move(sendResult)](std::vector<std::uint8_t> bytes) {
    std::shared_ptr<PopupHost*> host = liveness.lock();
    if (!host) return;
    DecodeResult<MethodResult> result = decodeEnvelope(bytes);
    EncodableMap message{{EncodableValue("id"), EncodableValue(id)}};
    // A reply that cannot be decoded is reported like a method nobody implements.
    if (!result || result->isNotImplemented()) {
      message[EncodableValue("error")] = EncodableValue("notImplemented");
    } else if (result->isError()) {
      message[EncodableValue("error")] = EncodableValue(result->errorCode());
      message[EncodableValue("message")] = EncodableValue(result->errorMessage().value_or(""));
    } else {
      message[EncodableValue("value")] = result->value();
    }
    secureWipe(bytes.data(), bytes.size());
    sendResult(**host, EncodableValue(std::move(message)));
  };
}

}  // namespace

void PopupHost::handle(const std::string& name, const EncodableValue& value) {
  if (name == "hello") {
    peer_ = decodeWindow(value.find("window"));
    if (pendingOpen_) {
      allowForeground();
      EncodableValue open = std::move(*pendingOpen_);
      pendingOpen_.reset();
      send("open", open);
      wipeStrings(open);
    }
  } else if (name == "accept") {
    const EncodableValue* text = value.find("text");
    const EncodableValue* id = value.find("id");
    // An id that is present but not an integer is sent back as -1.
    std::optional<std::int64_t> number = id ? id->asInt64() : std::nullopt;
    if (!text || !text->asString() || !id) return;
    auto reply = std::make_unique<MethodResultSink>(
        acceptReply(liveness_, number.value_or(-1),
                    [](PopupHost& host, const EncodableValue& result) { host.send("acceptResult", result); }));
    delegate_.accept(*text->asString(), std::move(reply));
  } else if (name == "openSettings") {
    delegate_.openSettings();
  } else if (name == "openInTolvik") {
    const EncodableValue* text = value.find("text");
    delegate_.openInTolvik(text && text->asString() ? *text->asString() : std::string());
  } else if (name == "history") {
    if (const EncodableValue* entry = value.find("entry")) delegate_.addHistory(*entry);
  }
}

}  // namespace sorvane
