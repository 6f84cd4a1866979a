// The whole popup path against the real sorvane-service on 127.0.0.1 (its
// offline writer): the start-up, an "open" from the host, the automatic run
// through "api/v1/write", Accept, and the "history" entry it leaves. The
// same source runs natively on Linux and, cross-built, under Wine;
// with_service.sh starts the service around the test binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/popup/popup_app.h"
#include "app/services/app_info.h"
#include "app/services/sorvane_api.h"
#include "app/services/unicode_text.h"
#include "app/tests/credentials_test_host.h"
#include "app/tests/popup_test_host.h"
#include "app/tests/test_support.h"
#include "base/binary_messenger.h"
#include "base/http_client.h"
#include "base/json.h"
#include "engine/entry_point.h"

#ifdef _WIN32
#include "base/win32_loop.h"
#else
#include "base/run_loop.h"
#endif

namespace sorvane {
namespace {

#ifdef _WIN32
using IntegrationLoop = Win32Loop;
#else
using IntegrationLoop = RunLoop;
#endif

using testing_support::CredentialsTestHost;
using testing_support::openArguments;
using testing_support::PopupTestHost;
using testing_support::TempAppData;
using testing_support::writeText;

// Only there so that a broken path fails the test instead of hanging it.
constexpr Millis kGuard{60'000};
constexpr char kToken[] = "session-token-for-the-popup-end-to-end-test";

class PopupEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    const char* origin = std::getenv("SORVANE_TEST_SERVICE");
    ASSERT_TRUE(origin && *origin) << "SORVANE_TEST_SERVICE is not set: run this test through "
                                      "base/tests/with_service.sh (ctest -R PopupEndToEnd does)";
    origin_ = origin;
    std::optional<Uri> base = Uri::parse(origin_);
    ASSERT_TRUE(base) << origin_;
    base_ = *base;
    ASSERT_EQ(control("POST", "test/reset"), 204);
    Json session{{"token", kToken}, {"name", "Ada"}, {"email", "ada@example.com"}};
    ASSERT_EQ(control("POST", "test/session", &session), 200);
  }

  void waitFor(const std::function<bool()>& done, const char* what) {
    if (!loop_.runUntil(done, kGuard)) throw std::runtime_error(std::string("gave up waiting for ") + what);
  }

  // Lets every reply already on its way to the app arrive: the loop is
  // first in, first out, so once the answer to a later call of the host is
  // back, calls the app started before (the unawaited "history") are done.
  void drain() {
    std::size_t before = host_.appReplies().size();
    host_.send("drain");
    waitFor([&] { return host_.appReplies().size() > before; }, "the app's replies");
  }

  template <class T>
  T run(Task<T> task) {
    waitFor([&] { return task.done(); }, "a call");
    return task.await_resume();
  }

  // The service's test control API; gives the status.
  int control(std::string method, const std::string& path, const Json* body = nullptr) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = origin_ + path;
    if (body) {
      request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
      request.body = dumpJson(*body);
    }
    return run(statusOf(client_->open(std::move(request))));
  }

  static Task<int> statusOf(std::shared_ptr<HttpTransfer> transfer) {
    Task<HttpResponseHead> heading = transfer->head(Millis(15'000));
    HttpResponseHead head = co_await heading;
    Task<std::string> reading = transfer->readBody(Millis(15'000));
    co_await reading;
    co_return head.status;
  }

  IntegrationLoop loop_;
  std::unique_ptr<HttpClient> client_ = HttpClient::create(loop_, {Millis(15'000), userAgent()});
  std::string origin_;
  Uri base_ = *Uri::parse("http://127.0.0.1/");
  TempAppData appData_;
  InProcessMessenger messenger_{loop_};
  CredentialsTestHost credentials_{messenger_.host()};
  PopupTestHost host_{messenger_.host()};
  EventStream<EngineLifecycle> lifecycle_;
  EngineContext context_{loop_, messenger_.app(), {}, lifecycle_};
};

TEST_F(PopupEndToEnd, OpensRunsTheFirstToolAcceptsAndRecordsTheAcceptedSuggestion) {
  writeText(appData_.settingsFile(), R"({"historyEnabled": true, "popupAction": "fixGrammar"})");
  credentials_.store("session", kToken);
  const std::string text = "this are a test of the popup";

  std::unique_ptr<RunningPopup> popup = runPopup(context_, base_);
  waitFor([&] { return !host_.callsOf("ready").empty(); }, "ready");

  host_.open(openArguments(text, "captured", "Notepad"));
  PopupController& controller = popup->controller();
  waitFor(
      [&] {
        WritingStatus status = controller.writing().status();
        return controller.request() && (status == WritingStatus::success || status == WritingStatus::error);
      },
      "the automatic run");
  ASSERT_EQ(controller.writing().status(), WritingStatus::success)
      << (controller.writing().error() ? controller.writing().error()->message() : std::string());
  EXPECT_EQ(popup->account().status(), AccountStatus::signedIn);
  ASSERT_TRUE(popup->account().account());
  EXPECT_EQ(popup->account().account()->email, "ada@example.com");
  EXPECT_EQ(controller.writing().action(), WritingAction::fixGrammar);
  ASSERT_TRUE(controller.writing().result());
  const std::string result = *controller.writing().result();
  EXPECT_FALSE(result.empty());

  // The service's own answer for the same request, to compare with.
  HttpSorvaneApi direct(base_, *client_);
  WriteResult expected = run(direct.write(WritingAction::fixGrammar, {.text = text, .token = kToken}));
  ASSERT_TRUE(expected.result);
  EXPECT_EQ(result, trimWhitespace(*expected.result));

  run(controller.accept());
  waitFor([&] { return !host_.callsOf("history").empty(); }, "the history call");

  std::vector<PopupTestHost::Call> accepts = host_.callsOf("accept");
  ASSERT_EQ(accepts.size(), 1u);
  const EncodableValue* accepted = accepts[0].arguments.find("text");
  ASSERT_TRUE(accepted && accepted->asString());
  EXPECT_EQ(*accepted->asString(), result);
  std::vector<HistoryEntry> entries = host_.historyEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].outcome(), HistoryOutcome::accepted);
  EXPECT_EQ(entries[0].action(), WritingAction::fixGrammar);
  EXPECT_EQ(entries[0].original(), text);
  EXPECT_EQ(entries[0].result(), result);
  EXPECT_EQ(entries[0].appName(), "Notepad");
  EXPECT_EQ(entries[0].source(), HistorySource::popup);
  EXPECT_FALSE(controller.request());
  EXPECT_EQ(host_.methods(), (std::vector<std::string>{"ready", "accept", "history"}));
  drain();
}

}  // namespace
}  // namespace sorvane
