// The link between the main process and the popup host process, with real
// processes: this test program is the main process, and started with
// "--popup-host=" it is also the popup host, whose card is the test card.

#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/standard_codec.h"
#include "base/task.h"
#include "base/testing/crash_report.h"
#include "host/desktop/app_identity.h"
#include "host/main/process_entry.h"
#include "host/popup/popup_host.h"
#include "host/popup/popup_ipc_window.h"
#include "host/popup/popup_process.h"
#include "host/tests/host_test_support.h"
#include "host/tests/popup_test_card.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using host_testing::ChildProcess;
using host_testing::waitFor;

// Roles of this program besides the tests.
constexpr wchar_t kMainRole[] = L"--popup-test-main=";
// main() looks for these prefixes in the raw command line and takes what follows the "=" as the
// role's argument.
constexpr wchar_t kSenderRole[] = L"--popup-test-send=";
// Set for a popup host that must not end by its watchdog.
constexpr wchar_t kNoWatchdogVariable[] = L"SORVANE_POPUP_TEST_NO_WATCHDOG";

EncodableValue key(const char* name) { return EncodableValue(name); }

std::wstring selfPath() {
  wchar_t path[MAX_PATH * 2];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  return std::wstring(path, length);
}

// Decimal, because main() reads the sender's target back in base 10: handle 0x1A2 becomes 418.
std::wstring handleText(HWND window) { return std::to_wstring(reinterpret_cast<std::uintptr_t>(window)); }

// What the main process's delegate received.
struct RecordingDelegate final : PopupWindow::Delegate {
  std::vector<std::string> accepted;
  // Kept unanswered until the test answers. Destroying one without an answer is an answer too: the
  // card then gets the error notImplemented.
  std::vector<std::unique_ptr<MethodResultSink>> replies;
  std::vector<std::string> openedInMain;
  std::vector<EncodableValue> reports;
  int settingsRequests = 0;

  void accept(std::string text, std::unique_ptr<MethodResultSink> reply) override {
    accepted.push_back(std::move(text));
    replies.push_back(std::move(reply));
  }
  void openSettings() override { ++settingsRequests; }
  void openInTolvik(std::string text) override { openedInMain.push_back(std::move(text)); }
  // The test card's reports come in as history entries; an entry without "report" is dropped.
  void addHistory(EncodableValue entry) override {
    if (const EncodableValue* report = entry.find("report")) reports.push_back(*report);
  }
};

// The map tells the test card what to do through its "script" entry. The rectangles are fixed,
// with the button at the field's right end; no test here depends on them.
PopupOpenRequest request(EncodableMap card) {
  PopupOpenRequest open;
  open.request = std::move(card);
  open.field = {100, 100, 700, 140};
  open.button = {670, 100, 700, 130};
  return open;
}

// The card reports an echo request back as it got it, so n shows which opens reached it and in
// what order.
PopupOpenRequest echo(int n) { return request({{key("script"), key("echo")}, {key("n"), EncodableValue(n)}}); }

EncodableValue echoed(int n) { return EncodableMap{{key("n"), EncodableValue(n)}, {key("script"), key("echo")}}; }

// Null if the process cannot be opened. A handle taken while the process lives still refers to it
// after its end, when the id may belong to another process.
win::UniqueKernelHandle openProcess(DWORD id) {
  return win::UniqueKernelHandle(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
}

// Blocks this thread without running its messages, unlike waitFor, so it suits only ends that need
// nothing from this thread.
bool hasEnded(HANDLE process, DWORD waitMs = 0) { return ::WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0; }

class PopupLinkTest : public ::testing::Test {
 protected:
  // The host was given a reference to delegate_, so it goes first.
  void TearDown() override { host_.reset(); }

  void waitForHello() {
    // The hello reaches this thread as a window message, so it can only arrive while waitFor
    // pumps.
    ASSERT_TRUE(waitFor([&] { return host_->peerWindow() != nullptr; }));
  }

  RecordingDelegate delegate_;
  std::unique_ptr<PopupHost> host_ = std::make_unique<PopupHost>(delegate_);
};

TEST_F(PopupLinkTest, LaunchesTheProcessWhichSaysHello) {
  ASSERT_TRUE(host_->ensureRunning());
  EXPECT_NE(host_->processId(), 0u);
  EXPECT_EQ(popupHostProcessId(), host_->processId());
  EXPECT_TRUE(isOwnProcess(host_->processId()));
  waitForHello();
  DWORD owner = 0;
  ::GetWindowThreadProcessId(host_->peerWindow(), &owner);
  EXPECT_EQ(owner, host_->processId());
  // Alive: a second call starts nothing new.
  DWORD first = host_->processId();
  EXPECT_TRUE(host_->ensureRunning());
  EXPECT_EQ(host_->processId(), first);
}

TEST_F(PopupLinkTest, StopEndsTheProcess) {
  ASSERT_TRUE(host_->ensureRunning());
  waitForHello();
  // Opened before stop(), which sets the id back to 0 and leaves no way to find the process.
  win::UniqueKernelHandle process = openProcess(host_->processId());
  ASSERT_TRUE(process);
  host_->stop();
  EXPECT_TRUE(hasEnded(process.get(), 10000));
  EXPECT_EQ(host_->processId(), 0u);
  EXPECT_EQ(popupHostProcessId(), 0u);
  EXPECT_EQ(host_->peerWindow(), nullptr);
}

TEST_F(PopupLinkTest, OpenBeforeHelloShowsOnlyTheNewest) {
  host_->open(echo(1));
  host_->open(echo(2));
  // No messages have been pumped since the launch, so the hello is still to come: the second open
  // has replaced the first, and one is waiting.
  EXPECT_TRUE(host_->hasPendingOpen());
  waitForHello();
  ASSERT_TRUE(waitFor([&] { return !delegate_.reports.empty(); }));
  EXPECT_FALSE(host_->hasPendingOpen());
  // Once ready, an open goes straight through; it arrives after anything
  // sent before it.
  host_->open(echo(3));
  ASSERT_TRUE(waitFor([&] { return delegate_.reports.size() >= 2; }));
  // Had the first open been kept as well, echoed(1) would stand before these two.
  EXPECT_EQ(delegate_.reports, (std::vector<EncodableValue>{echoed(2), echoed(3)}));
}

TEST_F(PopupLinkTest, HideBeforeHelloDropsTheOpen) {
  host_->open(echo(1));
  host_->hide();
  EXPECT_FALSE(host_->hasPendingOpen());
  waitForHello();
  // A marker: an open that survived the hide would be reported before it.
  host_->open(echo(2));
  ASSERT_TRUE(waitFor([&] { return !delegate_.reports.empty(); }));
  EXPECT_EQ(delegate_.reports, (std::vector<EncodableValue>{echoed(2)}));
}

TEST_F(PopupLinkTest, ThrottlesEnsureRunningButNotOpen) {
  // Taken before the launch, so the time measured later errs on the long side; the limit of 2500
  // ms leaves half a second before the throttle ends.
  DWORD started = ::GetTickCount();
  ASSERT_TRUE(host_->ensureRunning());
  DWORD first = host_->processId();
  {
    win::UniqueKernelHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first));
    ASSERT_TRUE(process);
    ::TerminateProcess(process.get(), 9);
    // Until the process has really ended, the host could still find it running and start nothing.
    ASSERT_TRUE(hasEnded(process.get(), 10000));
  }
  // The throttle holds for 3 s after the launch; a slow machine that took
  // longer than that to get here cannot tell.
  if (::GetTickCount() - started < 2500) {
    EXPECT_FALSE(host_->ensureRunning());
  }
  // The throttle does not hold this back: a new process is launched at once and gets the request
  // after its hello.
  host_->open(echo(7));
  EXPECT_NE(host_->processId(), 0u);
  EXPECT_NE(host_->processId(), first);
  ASSERT_TRUE(waitFor([&] { return !delegate_.reports.empty(); }));
  EXPECT_EQ(delegate_.reports, (std::vector<EncodableValue>{echoed(7)}));
}

TEST_F(PopupLinkTest, ForwardsTheCardsRequests) {
  host_->open(request({{key("script"), key("call")}, {key("method"), key("openSettings")}}));
  ASSERT_TRUE(waitFor([&] { return delegate_.settingsRequests == 1; }));
  host_->open(request({{key("script"), key("call")},
                       {key("method"), key("openInTolvik")},
                       {key("arguments"), EncodableMap{{key("text"), key("carry on")}}}}));
  ASSERT_TRUE(waitFor([&] { return delegate_.openedInMain.size() == 1; }));
  EXPECT_EQ(delegate_.openedInMain.front(), "carry on");
  // Without arguments the request is still forwarded, with empty text.
  host_->open(request({{key("script"), key("call")}, {key("method"), key("openInTolvik")}}));
  ASSERT_TRUE(waitFor([&] { return delegate_.openedInMain.size() == 2; }));
  EXPECT_EQ(delegate_.openedInMain.back(), "");
}

// What the card reports for each way the main process answers its accept.
TEST_F(PopupLinkTest, AcceptCarriesTheMainProcessesAnswerBack) {
  struct Case {
    const char* name;
    std::function<void(MethodResultSink&)> answer;
    EncodableValue reported;
  };
  const Case cases[] = {
      {"success",
       [](MethodResultSink& r) {
         r.success(EncodableMap{{key("ok"), EncodableValue(true)}});
       },
       EncodableMap{{key("kind"), key("success")}, {key("value"), EncodableMap{{key("ok"), EncodableValue(true)}}}}},
      {"error", [](MethodResultSink& r) { r.error("replace", std::string("no target")); },
       EncodableMap{{key("kind"), key("error")}, {key("code"), key("replace")}, {key("message"), key("no target")}}},
      {"dropped", [](MethodResultSink&) {},
       EncodableMap{{key("kind"), key("error")}, {key("code"), key("notImplemented")}, {key("message"), key("")}}},
  };
  for (const Case& c : cases) {
    delegate_.reports.clear();
    delegate_.replies.clear();
    host_->open(request({{key("script"), key("accept")}, {key("text"), key("new words")}}));
    ASSERT_TRUE(waitFor([&] { return !delegate_.replies.empty(); })) << c.name;
    EXPECT_EQ(delegate_.accepted.back(), "new words");
    c.answer(*delegate_.replies.back());
    // For the dropped case this is the answer: the sink is destroyed unused and the card receives
    // notImplemented with an empty message. The other sinks have already answered.
    delegate_.replies.clear();
    ASSERT_TRUE(waitFor([&] { return !delegate_.reports.empty(); })) << c.name;
    EXPECT_EQ(delegate_.reports.front(), c.reported) << c.name;
  }
}

TEST_F(PopupLinkTest, IgnoresAcceptResultsForOtherIds) {
  host_->open(request({{key("script"), key("accept")}, {key("text"), key("words")}}));
  ASSERT_TRUE(waitFor([&] { return !delegate_.replies.empty(); }));
  // The main process's second link window may talk to the popup process,
  // which only checks the process.
  PopupIpcWindow forger([](const std::string&, const EncodableValue&) {});
  const EncodableValue wrong = EncodableMap{{key("ok"), key("wrong")}};
  // The waiting accept has id 1. None of these names it: 2 and -1 are other numbers, "1" is a
  // string, and the last has no id.
  const EncodableValue bogus[] = {
      EncodableMap{{key("id"), EncodableValue(std::int64_t{2})}, {key("value"), wrong}},
      EncodableMap{{key("id"), EncodableValue(std::int64_t{-1})}, {key("value"), wrong}},
      EncodableMap{{key("id"), key("1")}, {key("value"), wrong}},
      EncodableMap{{key("value"), wrong}},
  };
  // Sending succeeds because the endpoint checks only the form of a message and the process it
  // comes from; ids are looked at later, by the handler.
  for (const EncodableValue& message : bogus) EXPECT_TRUE(forger.send(host_->peerWindow(), "acceptResult", message));
  delegate_.replies.front()->success(EncodableMap{{key("ok"), EncodableValue(true)}});
  ASSERT_TRUE(waitFor([&] { return !delegate_.reports.empty(); }));
  // A second answer for the same id finds nothing waiting.
  EXPECT_TRUE(forger.send(host_->peerWindow(), "acceptResult",
                          EncodableMap{{key("id"), EncodableValue(std::int64_t{1})}, {key("value"), wrong}}));
  // Messages arrive in order, so a report caused by the forged answers would stand before
  // echoed(5).
  host_->open(echo(5));
  ASSERT_TRUE(waitFor([&] { return delegate_.reports.size() >= 2; }));
  EXPECT_EQ(delegate_.reports,
            (std::vector<EncodableValue>{EncodableMap{{key("kind"), key("success")},
                                                      {key("value"), EncodableMap{{key("ok"), EncodableValue(true)}}}},
                                         echoed(5)}));
}

TEST_F(PopupLinkTest, ReplacesAProcessThatDied) {
  ASSERT_TRUE(host_->ensureRunning());
  // With the hello done, the host knows the window of a process that is then killed; open() has to
  // notice and hold the request for the new process's hello.
  waitForHello();
  DWORD first = host_->processId();
  {
    win::UniqueKernelHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first));
    ASSERT_TRUE(process);
    ::TerminateProcess(process.get(), 9);
    ASSERT_TRUE(hasEnded(process.get(), 10000));
  }
  host_->open(echo(4));
  EXPECT_NE(host_->processId(), first);
  ASSERT_TRUE(waitFor([&] { return !delegate_.reports.empty(); }));
  EXPECT_EQ(delegate_.reports, (std::vector<EncodableValue>{echoed(4)}));
}

// The endpoint's checks, with raw WM_COPYDATA from a window of this process.
TEST(PopupIpcWindow, RefusesWhatIsNotALinkMessage) {
  std::vector<std::string> received;
  PopupIpcWindow endpoint([&](const std::string& name, const EncodableValue&) { received.push_back(name); });
  PopupIpcWindow sender([](const std::string&, const EncodableValue&) {});
  // The sender's process is accepted here, so only the form of each message decides.
  endpoint.setPeerProcess(::GetCurrentProcessId());
  struct Case {
    const char* name;
    ULONG_PTR tag;
    EncodableValue payload;
    bool withData;
    // 1 when the endpoint takes the message, 0 when it refuses it.
    LRESULT expected;
  };
  const Case cases[] = {
      {"a link message", kPopupLinkTag, EncodableList{key("ping"), EncodableValue(1)}, true, 1},
      {"another tag", 0x544F4C57, EncodableList{key("ping"), EncodableValue(1)}, true, 0},
      {"no data", kPopupLinkTag, EncodableList{key("ping"), EncodableValue(1)}, false, 0},
      {"not a list", kPopupLinkTag, key("ping"), true, 0},
      {"three elements", kPopupLinkTag, EncodableList{key("ping"), EncodableValue(1), EncodableValue(2)}, true, 0},
      {"a name that is no string", kPopupLinkTag, EncodableList{EncodableValue(1), EncodableValue(1)}, true, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = encodeMessage(c.payload);
    COPYDATASTRUCT data{c.tag, static_cast<DWORD>(bytes.size()), c.withData ? bytes.data() : nullptr};
    // Both windows belong to this thread, so the call runs the endpoint's window procedure
    // directly and needs no pumping.
    LRESULT answer = ::SendMessageW(endpoint.handle(), WM_COPYDATA, reinterpret_cast<WPARAM>(sender.handle()),
                                    reinterpret_cast<LPARAM>(&data));
    EXPECT_EQ(answer, c.expected) << c.name;
  }
  {
    // Garbage that does not decode.
    std::uint8_t garbage[] = {0xFF, 0x00, 0x13};
    COPYDATASTRUCT data{kPopupLinkTag, sizeof garbage, garbage};
    EXPECT_EQ(::SendMessageW(endpoint.handle(), WM_COPYDATA, reinterpret_cast<WPARAM>(sender.handle()),
                             reinterpret_cast<LPARAM>(&data)),
              0);
  }
  // The handler runs from the loop, not inside the sender's call.
  EXPECT_TRUE(received.empty());
  ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
  // Time for anything wrongly queued to come in, so that the list below proves a single message
  // got through.
  waitFor([] { return false; }, 200ms);
  EXPECT_EQ(received, (std::vector<std::string>{"ping"}));
}

TEST(PopupIpcWindow, AcceptsNothingWithoutAPeer) {
  bool received = false;
  PopupIpcWindow endpoint([&](const std::string&, const EncodableValue&) { received = true; });
  PopupIpcWindow sender([](const std::string&, const EncodableValue&) {});
  EXPECT_FALSE(sender.send(endpoint.handle(), "ping", {}));
  endpoint.setPeerProcess(::GetCurrentProcessId());
  EXPECT_TRUE(sender.send(endpoint.handle(), "ping", {}));
  EXPECT_TRUE(waitFor([&] { return received; }));
}

TEST(PopupIpcWindow, ReadsRectanglesAndWindowsLeniently) {
  // Pairs of input and result after decoding and encoding again. A 64-bit -5 comes back as a
  // 32-bit one, and one bad element or a wrong count turns the whole rectangle into zeros: 1, "2",
  // 3, 4 gives 0, 0, 0, 0.
  const EncodableValue rects[][2] = {
      {EncodableList{EncodableValue(1), EncodableValue(2), EncodableValue(3), EncodableValue(4)},
       EncodableList{EncodableValue(1), EncodableValue(2), EncodableValue(3), EncodableValue(4)}},
      {EncodableList{EncodableValue(std::int64_t{-5}), EncodableValue(2), EncodableValue(3), EncodableValue(4)},
       EncodableList{EncodableValue(-5), EncodableValue(2), EncodableValue(3), EncodableValue(4)}},
      {EncodableList{EncodableValue(1), EncodableValue(2), EncodableValue(3)},
       EncodableList{EncodableValue(0), EncodableValue(0), EncodableValue(0), EncodableValue(0)}},
      {EncodableList{EncodableValue(1), key("2"), EncodableValue(3), EncodableValue(4)},
       EncodableList{EncodableValue(0), EncodableValue(0), EncodableValue(0), EncodableValue(0)}},
      {key("none"), EncodableList{EncodableValue(0), EncodableValue(0), EncodableValue(0), EncodableValue(0)}},
  };
  for (const auto& c : rects) EXPECT_EQ(encodeRect(decodeRect(&c[0])), c[1]);
  EXPECT_EQ(decodeRect(nullptr).right, 0);
  // Both integer widths are read as handles; text is not, even when it looks like one.
  const EncodableValue thirtyTwo(std::int32_t{0x1234});
  const EncodableValue sixtyFour(std::int64_t{0x5678});
  const EncodableValue text("0x1234");
  EXPECT_EQ(decodeWindow(&thirtyTwo), reinterpret_cast<HWND>(0x1234));
  EXPECT_EQ(decodeWindow(&sixtyFour), reinterpret_cast<HWND>(0x5678));
  EXPECT_EQ(decodeWindow(&text), nullptr);
  // A null pointer is what find() gives for a missing entry, so a hello without a window decodes
  // to null.
  EXPECT_EQ(decodeWindow(nullptr), nullptr);
}

TEST(PopupIpcWindow, WipeStringsEmptiesEveryTextItHolds) {
  EncodableValue value = EncodableMap{
      {key("request"), EncodableMap{{key("text"), key("captured")}, {key("n"), EncodableValue(4)}}},
      {key("list"), EncodableList{key("suggestion"), EncodableValue(true)}},
      {key("top"), key("words")},
  };
  wipeStrings(value);
  // Strings are emptied at every depth, in maps and lists; keys, numbers, flags and the structure
  // stay.
  EXPECT_EQ(value, (EncodableValue(EncodableMap{
                       {key("request"), EncodableMap{{key("text"), key("")}, {key("n"), EncodableValue(4)}}},
                       {key("list"), EncodableList{key(""), EncodableValue(true)}},
                       {key("top"), key("")},
                   })));
}

// A message from a process other than the expected peer is refused, with the
// same message from the expected peer taken as the control.
TEST(PopupIpcWindow, RefusesMessagesFromAnUnrelatedProcess) {
  for (bool senderIsPeer : {true, false}) {
    std::vector<std::string> received;
    PopupIpcWindow endpoint([&](const std::string& name, const EncodableValue&) { received.push_back(name); });
    std::optional<ChildProcess> sender =
        ChildProcess::start(selfPath(), std::wstring(kSenderRole) + handleText(endpoint.handle()));
    ASSERT_TRUE(sender);
    // The id exists only after the start. Setting it this late loses nothing, as the sender sends
    // no "ping" before "go".
    endpoint.setPeerProcess(senderIsPeer ? sender->id() : ::GetCurrentProcessId());
    // The sender waits for "go" on its own link window before it sends.
    HWND senderWindow = nullptr;
    ASSERT_TRUE(waitFor([&] {
      // Goes through the message-only windows of the link's class. This process has one too, the
      // endpoint, so the owner decides.
      for (HWND w = nullptr; (w = ::FindWindowExW(HWND_MESSAGE, w, kPopupIpcWindowClass, nullptr));) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(w, &owner);
        if (owner == sender->id()) senderWindow = w;
      }
      return senderWindow != nullptr;
    }));
    // Another window of this process, since the sender takes messages from the process that owns
    // its target.
    PopupIpcWindow own([](const std::string&, const EncodableValue&) {});
    // Tried again because the sender's window can exist before its peer is set, and until then it
    // refuses "go".
    ASSERT_TRUE(waitFor([&] { return own.send(senderWindow, "go", {}); }));
    std::optional<DWORD> exitCode;
    // A zero timeout makes this a single check; the outer waitFor runs the messages, without which
    // the sender would hang in its send.
    ASSERT_TRUE(waitFor([&] { return (exitCode = sender->waitForExit(0ms)).has_value(); }));
    waitFor([] { return false; }, 200ms);
    // 1: the endpoint took the message, 2: it refused it.
    EXPECT_EQ(*exitCode, senderIsPeer ? 1u : 2u);
    EXPECT_EQ(received, senderIsPeer ? std::vector<std::string>{"ping"} : std::vector<std::string>{});
  }
}

// sorvane.exe in the popup host role, against this process as its main
// process: it says hello, and ends by itself once the main link window goes.
TEST(PopupProcess, EndsByItsWatchdogWhenTheMainLinkWindowGoes) {
  HWND popupWindow = nullptr;
  auto endpoint = std::make_unique<PopupIpcWindow>([&](const std::string& name, const EncodableValue& value) {
    if (name == "hello") popupWindow = decodeWindow(value.find("window"));
  });
  std::optional<ChildProcess> popup = ChildProcess::start(host_testing::besideTestProgram(L"sorvane.exe"),
                                                          L"--popup-host=" + handleText(endpoint->handle()));
  ASSERT_TRUE(popup);
  // Early enough: the hello cannot be handled before this thread runs messages in the waitFor
  // below.
  endpoint->setPeerProcess(popup->id());
  ASSERT_TRUE(waitFor([&] { return popupWindow != nullptr; }));
  DWORD owner = 0;
  ::GetWindowThreadProcessId(popupWindow, &owner);
  EXPECT_EQ(owner, popup->id());
  // Destroys the link window while this process goes on, so the window's absence is all the popup
  // process has to notice.
  endpoint.reset();
  std::optional<DWORD> exitCode = popup->waitForExit(20s);
  ASSERT_TRUE(exitCode);
  EXPECT_EQ(*exitCode, 0u);
}

TEST(PopupProcess, QuitsWhenAsked) {
  HWND popupWindow = nullptr;
  PopupIpcWindow endpoint([&](const std::string& name, const EncodableValue& value) {
    if (name == "hello") popupWindow = decodeWindow(value.find("window"));
  });
  std::optional<ChildProcess> popup = ChildProcess::start(host_testing::besideTestProgram(L"sorvane.exe"),
                                                          L"--popup-host=" + handleText(endpoint.handle()));
  ASSERT_TRUE(popup);
  endpoint.setPeerProcess(popup->id());
  ASSERT_TRUE(waitFor([&] { return popupWindow != nullptr; }));
  // The link window stays open through the wait, so the end comes from "quit" and not from the
  // watchdog.
  EXPECT_TRUE(endpoint.send(popupWindow, "quit", {}));
  std::optional<DWORD> exitCode = popup->waitForExit(20s);
  ASSERT_TRUE(exitCode);
  EXPECT_EQ(*exitCode, 0u);
}

TEST(PopupProcess, ExitsWithOneWithoutAMainLinkWindow) {
  // Two handle values meant to name no link window. The process has to end by itself, as nothing
  // here asks it to.
  const std::wstring arguments[] = {L"--popup-host=12345678", L"--popup-host=1"};
  for (const std::wstring& argument : arguments) {
    std::optional<ChildProcess> popup = ChildProcess::start(host_testing::besideTestProgram(L"sorvane.exe"), argument);
    ASSERT_TRUE(popup);
    std::optional<DWORD> exitCode = popup->waitForExit(20s);
    ASSERT_TRUE(exitCode);
    EXPECT_EQ(*exitCode, 1u);
  }
}

// The job alone ends the popup host with its main process: the popup host
// here runs without its watchdog, and the main process is killed.
TEST(PopupHost, ItsJobEndsThePopupProcessWithTheMainProcess) {
  // Three processes take part: this one starts a copy in the main role, which starts the popup
  // host and writes its id to the file.
  wchar_t folder[MAX_PATH];
  ::GetTempPathW(MAX_PATH, folder);
  // GetTempPathW ends the folder with a backslash. The process id keeps test runs apart, and a
  // file left by an earlier one is deleted so that its id is not read.
  const std::wstring pidFile = std::wstring(folder) + L"sorvane-popup-job-" + std::to_wstring(::GetCurrentProcessId());
  ::DeleteFileW(pidFile.c_str());
  // Inherited by the main process and from it by the popup host, where main() reads it.
  host_testing::ScopedEnvironmentVariable noWatchdog(kNoWatchdogVariable, L"1");
  // Not in the tests' own job: a process in a job cannot join the one its
  // main process makes.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  std::wstring commandLine = L"\"" + selfPath() + L"\" " + kMainRole + pidFile;
  ASSERT_TRUE(
      ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &created));
  win::UniqueKernelHandle mainProcess(created.hProcess);
  win::UniqueKernelHandle mainThread(created.hThread);
  DWORD popupId = 0;
  ASSERT_TRUE(waitFor([&] {
    std::ifstream in(pidFile.c_str());
    // Fails while the file is missing or still empty, and is tried again.
    return static_cast<bool>(in >> popupId) && popupId != 0;
  }));
  // Opened before the kill, so that it still refers to the popup host afterwards.
  win::UniqueKernelHandle popup = openProcess(popupId);
  ASSERT_TRUE(popup);
  EXPECT_FALSE(hasEnded(popup.get()));
  ::TerminateProcess(mainProcess.get(), 3);
  EXPECT_TRUE(hasEnded(popup.get(), 20000));
  ::DeleteFileW(pidFile.c_str());
}

// --popup-test-main=<file>: a main process that starts its popup host and
// writes its process id to <file> once it has said hello, then waits to be
// killed.
int runTestMain(const std::wstring& pidFile) {
  struct Quiet final : PopupWindow::Delegate {
    void accept(std::string, std::unique_ptr<MethodResultSink>) override {}
    void openSettings() override {}
    void openInTolvik(std::string) override {}
    void addHistory(EncodableValue) override {}
  } delegate;
  PopupHost host(delegate);
  if (!host.ensureRunning() || !waitFor([&] { return host.peerWindow() != nullptr; })) return 2;
  {
    // The block closes the file and so writes it out before the long wait; otherwise the id could
    // still be in the buffer when the process is killed.
    std::ofstream out(pidFile.c_str());
    out << host.processId();
  }
  waitFor([] { return false; }, 120s);
  return 0;
}

// --popup-test-send=<window>: sends "ping" to <window> once told "go";
// exits 1 when it was taken, 2 when refused.
int runSender(HWND target) {
  // 0 means "go" has not come yet, and a change ends the wait below. If the 60 s pass, 0 is
  // returned, which matches neither result the test expects.
  int exitCode = 0;
  PopupIpcWindow endpoint([&](const std::string& name, const EncodableValue&) {
    if (name == "go") exitCode = endpoint.send(target, "ping", EncodableValue("hi")) ? 1 : 2;
  });
  DWORD owner = 0;
  ::GetWindowThreadProcessId(target, &owner);
  // Lets "go" in from the process that owns the target, which is the test process.
  endpoint.setPeerProcess(owner);
  waitFor([&] { return exitCode != 0; }, 60s);
  return exitCode;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  sorvane::testing_support::failOnCrash();
  const wchar_t* commandLine = ::GetCommandLineW();
  // The roles are handled before gtest starts, so a child process in a role does not run the
  // tests. The popup role is looked for first; a link of 0 falls through.
  if (std::uint64_t link = sorvane::popupHostWindowSwitch(commandLine)) {
    sorvane::popup_testing::CardState card;
    sorvane::PopupProcessOptions options;
    // An unset variable gives 0 and the watchdog stays on; the value "1" gives 2, the size with
    // its terminator, and turns it off.
    options.watchdog = ::GetEnvironmentVariableW(sorvane::kNoWatchdogVariable, nullptr, 0) == 0;
    return sorvane::runPopupProcess(link, sorvane::popup_testing::cardLookup(card), options);
  }
  if (const wchar_t* role = std::wcsstr(commandLine, sorvane::kMainRole)) {
    // The rest of the command line is the path, taken as it is, so the role has to come last and
    // without quotes.
    return sorvane::runTestMain(role + std::wcslen(sorvane::kMainRole));
  }
  if (const wchar_t* role = std::wcsstr(commandLine, sorvane::kSenderRole)) {
    auto handle = std::wcstoull(role + std::wcslen(sorvane::kSenderRole), nullptr, 10);
    return sorvane::runSender(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)));
  }
  testing::InitGoogleTest(&argc, argv);
  // Set only for the test role: a task failure that nothing else handles fails the running test.
  sorvane::setUnhandledTaskFailureHandler([](std::exception_ptr) { ADD_FAILURE() << "unhandled task failure"; });
  return RUN_ALL_TESTS();
}
