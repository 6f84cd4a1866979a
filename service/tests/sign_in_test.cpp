// Browser sign-in against the real service: the connect page, the one-time
// code, its exchange with the verifier, the session and signing out.

#include <gtest/gtest.h>

#include <thread>

#include "base/base64url.h"
#include "base/crypto.h"
#include "service/http_message.h"
#include "service/tests/http_test_client.h"
#include "service/tests/service_process.h"

namespace sorvane::service::testing {
namespace {

// The connect page and the exchange both send this id by default; a code is tied to the device it
// was issued for.
constexpr const char* kDevice = "6f1c2a5e-8d3b-4c1e-9a7f-2b4d6e8f0a1c";

// 48 random bytes encode to 64 characters, since each three bytes become four.
std::string newVerifier() { return base64UrlEncode(secureRandom(48)); }
// The hash covers the verifier's encoded text, not the random bytes behind it, because that text
// is what the exchange later sends.
std::string challengeOf(const std::string& verifier) { return base64UrlEncode(Sha256::of(verifier)); }

// Names and values are both encoded and the list is written as it stands, so odd characters and
// repeated names reach the service unchanged.
std::string connectUrl(const ServiceProcess& service, const QueryParams& params) {
  std::string url = service.url("app/connect") + "?";
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) url += "&";
    url += percentEncode(params[i].first) + "=" + percentEncode(params[i].second);
  }
  return url;
}

// The order counts: the test without a device removes the entry at index 3.
QueryParams connectParams(const std::string& challenge, const std::string& state, const std::string& port = "49152") {
  return {{"challenge", challenge}, {"state", state}, {"port", port}, {"device", kDevice}, {"name", "Work laptop"}};
}

// The query of a callback Location, checked to be on the loopback listener.
QueryParams callbackQuery(const HttpResult& answer, const std::string& port) {
  // Trouble is reported as a test failure and an empty list, so callers must expect a parameter to
  // be absent.
  std::optional<std::string> location = answer.header("location");
  if (!location) {
    ADD_FAILURE() << "no Location header";
    return {};
  }
  const std::string prefix = "http://127.0.0.1:" + port + "/callback?";
  if (!location->starts_with(prefix)) {
    ADD_FAILURE() << "redirect leaves the loopback callback: " << *location;
    return {};
  }
  return parseQuery(location->substr(prefix.size())).value_or(QueryParams{});
}

Json exchangeBody(const std::string& code, const std::string& verifier, const std::string& device = kDevice) {
  return Json{{"code", code},          {"code_verifier", verifier},
              {"device_uuid", device}, {"device_name", "Work laptop"},
              {"os", "Windows 11"},    {"app_version", "1.2.0"}};
}

// Each test gets its own service process and client, so codes and sessions never carry over
// between tests.
class SignInTest : public ::testing::Test {
 protected:
  // Runs the connect page like a browser and gives the code it hands back.
  std::string codeFor(const std::string& verifier, const std::string& state = "state-123") {
    // The client hands back the redirect itself without following it; nothing has to listen on
    // port 49152.
    HttpResult page = client.get(connectUrl(service, connectParams(challengeOf(verifier), state)));
    EXPECT_EQ(page.status, 302);
    QueryParams query = callbackQuery(page, "49152");
    EXPECT_EQ(findParam(query, "state") ? *findParam(query, "state") : "", state);
    const std::string* code = findParam(query, "code");
    // An absent code becomes an empty string, which callers can test for or let the exchange
    // refuse.
    return code ? *code : "";
  }

  HttpResult exchange(const std::string& code, const std::string& verifier, const std::string& device = kDevice) {
    return client.postJson(service.url("api/v1/auth/token"), exchangeBody(code, verifier, device));
  }

  ServiceProcess service;
  HttpClient client;
};

TEST_F(SignInTest, ExchangesCodeForSessionWhenVerifierMatchesChallenge) {
  std::string verifier = newVerifier();
  std::string code = codeFor(verifier);
  ASSERT_FALSE(code.empty());

  HttpResult answer = exchange(code, verifier);
  ASSERT_EQ(answer.status, 200) << answer.body;
  Json body = answer.json();
  ASSERT_TRUE(body["token"].is_string());
  std::string token = body["token"];
  EXPECT_GE(token.size(), 32u);
  EXPECT_EQ(body["account"]["user"]["name"], "Sorvane Developer");
  EXPECT_EQ(body["account"]["user"]["email"], "developer@example.com");
  EXPECT_EQ(body["account"]["device"]["name"], "Work laptop");
  EXPECT_EQ(body["account"]["links"]["dashboard"], service.origin() + "/dashboard");

  // The token has to work as a bearer credential, and the account read with it must equal the one
  // sent with the token.
  HttpResult me = client.get(service.url("api/v1/me"), {bearer(token)});
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json(), body["account"]);
}

TEST_F(SignInTest, RefusesExchangeWhenVerifierOrDeviceIsWrong) {
  std::string verifier = newVerifier();
  // Each row changes one thing. The challenge is tried as a verifier because it travels in the
  // browser's address, so knowing it must not be enough to sign in.
  struct Case {
    const char* what;
    std::string verifier;
    std::string device;
  } cases[] = {
      {"another verifier", newVerifier(), kDevice},
      {"the challenge itself", challengeOf(verifier), kDevice},
      {"a malformed verifier", "short", kDevice},
      {"another device", verifier, "another-device"},
  };
  for (const Case& c : cases) {
    // Every row needs a new code, as the failed try before it has spent the old one.
    std::string code = codeFor(verifier);
    HttpResult wrong = exchange(code, c.verifier, c.device);
    EXPECT_EQ(wrong.status, 400) << c.what;
    EXPECT_EQ(wrong.errorCode(), "invalid_code") << c.what;
    // A failed try uses the code up, so the verifier cannot be guessed.
    HttpResult retry = exchange(code, verifier);
    EXPECT_EQ(retry.status, 400) << c.what;
    EXPECT_EQ(retry.errorCode(), "invalid_code") << c.what;
  }
}

TEST_F(SignInTest, RefusesCodeWhenUsedTwiceOrUnknown) {
  std::string verifier = newVerifier();
  std::string code = codeFor(verifier);
  ASSERT_EQ(exchange(code, verifier).status, 200);
  // Success uses a code up as well, and the answer is the same as for a code that never existed.
  HttpResult again = exchange(code, verifier);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.errorCode(), "invalid_code");

  HttpResult unknown = exchange("made-up-code", verifier);
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.errorCode(), "invalid_code");
}

TEST_F(SignInTest, AnswersBadRequestWhenExchangeBodyIsMalformed) {
  const std::string url = service.url("api/v1/auth/token");
  // The bodies are, in turn, not JSON, not an object, short of required keys, wrong in a value's
  // type, invalid UTF-8 and nested 140,000 levels deep. They get bad_request, whereas a
  // well-formed body with a wrong code gets invalid_code.
  for (const std::string& body :
       {std::string("not json"), std::string("[]"), std::string(R"({"code": "x"})"),
        std::string(R"({"code": 1, "code_verifier": "v", "device_uuid": "d"})"),
        std::string("{\"code\": \"\xff\", \"code_verifier\": \"v\", \"device_uuid\": \"d\"}"),
        // Nested deeper than any stack holds when built, then another key.
        "{\"code\": " + std::string(140000, '[') + std::string(140000, ']') + ", \"code_verifier\": \"v\"}"}) {
    HttpResult answer = client.post(url, body, {"Content-Type: application/json"});
    // Only the start of the body is shown on failure, because the nested one is over 280,000
    // characters long.
    EXPECT_EQ(answer.status, 400) << body.substr(0, 80);
    EXPECT_EQ(answer.errorCode(), "bad_request") << body.substr(0, 80);
  }
  // Still serving.
  EXPECT_EQ(client.post(url, "[]", {"Content-Type: application/json"}).status, 400);
}

TEST(SignInExpiry, RefusesCodeWhenItsLifetimeHasPassed) {
  ServiceProcess service({"--test-mode", "--code-ttl-seconds", "1"});
  HttpClient client;
  std::string verifier = newVerifier();
  HttpResult page = client.get(connectUrl(service, connectParams(challengeOf(verifier), "s")));
  QueryParams query = callbackQuery(page, "49152");
  ASSERT_NE(findParam(query, "code"), nullptr);

  // Waiting 1.2 seconds passes the one-second lifetime with a little to spare.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  HttpResult answer =
      client.postJson(service.url("api/v1/auth/token"), exchangeBody(*findParam(query, "code"), verifier));
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.errorCode(), "invalid_code");
}

TEST_F(SignInTest, EncodesStateSoItCannotAddParametersToCallback) {
  std::string verifier = newVerifier();
  // Left unencoded, this state would add a second "code" parameter and cut off the rest at the
  // "#".
  const std::string state = "a&code=forged#x+%20";
  HttpResult page = client.get(connectUrl(service, connectParams(challengeOf(verifier), state, "8080")));
  ASSERT_EQ(page.status, 302);
  QueryParams query = callbackQuery(page, "8080");
  // The count is asserted first because the lines below index the list. Exactly two entries means
  // nothing inside the state became a parameter.
  ASSERT_EQ(query.size(), 2u) << *page.header("location");
  // The state has to come back character for character: its "+" must not turn into a space, nor
  // its "%20" be decoded.
  EXPECT_EQ(query[0], (std::pair<std::string, std::string>{"state", state}));
  EXPECT_EQ(query[1].first, "code");
  EXPECT_NE(query[1].second, "forged");
}

TEST_F(SignInTest, RefusesConnectWithoutRedirectWhenParametersAreInvalid) {
  const std::string challenge = challengeOf(newVerifier());
  struct Case {
    const char* what;
    QueryParams params;
  };
  std::vector<Case> cases;
  for (const char* port : {"evil.example", "80@evil.example", "8080/evil", "8080.evil.example", "-1", "+80", " 80", "0",
                           "65536", "1e3", "", "http://evil.example/"}) {
    cases.push_back({port, connectParams(challenge, "s", port)});
  }
  cases.push_back({"short challenge", connectParams("abc", "s")});
  // This challenge has 43 characters, as an unpadded base64url SHA-256 digest does, so its length
  // fits and the "=" is what is wrong.
  cases.push_back({"challenge outside base64url", connectParams(std::string(42, 'a') + "=", "s")});
  cases.push_back({"empty state", connectParams(challenge, "")});
  // Both ports are valid on their own; the repetition is what must be refused, since it leaves
  // open which one is meant.
  QueryParams twoPorts = connectParams(challenge, "s");
  twoPorts.emplace_back("port", "1234");
  cases.push_back({"port given twice", twoPorts});
  QueryParams noDevice = connectParams(challenge, "s");
  // Index 3 is the device entry in the list built by connectParams.
  noDevice.erase(noDevice.begin() + 3);
  cases.push_back({"no device", noDevice});

  for (const Case& c : cases) {
    HttpResult page = client.get(connectUrl(service, c.params));
    EXPECT_EQ(page.status, 400) << c.what;
    // With bad parameters there is no callback to rely on, so the browser gets an HTML error page
    // and no Location.
    EXPECT_FALSE(page.header("location")) << c.what;
    EXPECT_TRUE(page.header("content-type").value_or("").starts_with("text/html")) << c.what;
  }
}

TEST(SignInDenied, RedirectsWithAccessDeniedWhenSignInIsRefused) {
  ServiceProcess service({"--deny-sign-in"});
  HttpClient client;
  HttpResult page = client.get(connectUrl(service, connectParams(challengeOf(newVerifier()), "st")));
  ASSERT_EQ(page.status, 302);
  QueryParams query = callbackQuery(page, "49152");
  // Comparing the whole list also proves that no code is handed out; the state still comes back,
  // so the app can match the refusal to its request.
  EXPECT_EQ(query, (QueryParams{{"state", "st"}, {"error", "access_denied"}}));
}

TEST(SignInConfirm, SignsInOnlyAfterAllowIsChosen) {
  ServiceProcess service({"--confirm-sign-in"});
  HttpClient client;
  std::string verifier = newVerifier();
  QueryParams params = connectParams(challengeOf(verifier), "st");
  HttpResult page = client.get(connectUrl(service, params));
  // In this mode opening the page signs nobody in: it answers 200 with a form where the other
  // tests get a redirect.
  ASSERT_EQ(page.status, 200);
  EXPECT_FALSE(page.header("location"));
  EXPECT_NE(page.body.find("value=\"allow\""), std::string::npos);

  // Sends what the page's form would: the original connect parameters again plus the decision,
  // posted to the same path.
  auto submit = [&](const char* decision) {
    std::string form;
    QueryParams fields = params;
    fields.emplace_back("decision", decision);
    // The separator is left out while form is still empty, that is, before the first pair.
    for (const auto& [k, v] : fields) form += (form.empty() ? "" : "&") + percentEncode(k) + "=" + percentEncode(v);
    return client.post(service.url("app/connect"), form, {"Content-Type: application/x-www-form-urlencoded"});
  };
  QueryParams denied = callbackQuery(submit("deny"), "49152");
  EXPECT_EQ(denied, (QueryParams{{"state", "st"}, {"error", "access_denied"}}));

  // The earlier refusal does not block the same parameters from being allowed afterwards.
  QueryParams allowed = callbackQuery(submit("allow"), "49152");
  ASSERT_NE(findParam(allowed, "code"), nullptr);
  // A code given after consent has to be exchangeable like one from the direct redirect.
  HttpResult answer =
      client.postJson(service.url("api/v1/auth/token"), exchangeBody(*findParam(allowed, "code"), verifier));
  EXPECT_EQ(answer.status, 200) << answer.body;
}

TEST_F(SignInTest, AnswersUnauthorizedWhenTokenIsMissingOrUnknown) {
  // The four cases are no header, a token the service never issued, another scheme, and "Bearer"
  // with nothing after it.
  for (const std::vector<std::string>& headers : {std::vector<std::string>{},
                                                  {bearer("unknown-token")},
                                                  {"authorization: Basic dXNlcjpwYXNz"},
                                                  {"authorization: Bearer"}}) {
    HttpResult me = client.get(service.url("api/v1/me"), headers);
    EXPECT_EQ(me.status, 401) << (headers.empty() ? "no header" : headers[0]);
    EXPECT_EQ(me.errorCode(), "unauthorized");
    // The error body has to carry readable text along with its code.
    EXPECT_TRUE(me.json()["error"]["message"].is_string());
  }
}

TEST_F(SignInTest, EndsSessionWhenSignedOut) {
  std::string verifier = newVerifier();
  std::string token = exchange(codeFor(verifier), verifier).json()["token"];
  ASSERT_EQ(client.get(service.url("api/v1/me"), {bearer(token)}).status, 200);

  // The token to end is the one that authorizes the request; no body is sent.
  EXPECT_EQ(client.request("DELETE", service.url("api/v1/auth/token"), std::nullopt, {bearer(token)}).status, 204);
  HttpResult me = client.get(service.url("api/v1/me"), {bearer(token)});
  EXPECT_EQ(me.status, 401);
  EXPECT_EQ(me.errorCode(), "unauthorized");
  // A repeated sign-out gets 401, not 204, because the ended token no longer authorizes anything.
  EXPECT_EQ(client.request("DELETE", service.url("api/v1/auth/token"), std::nullopt, {bearer(token)}).status, 401);
}

TEST_F(SignInTest, KeepsOtherSessionsWhenOneSignsOut) {
  std::string first = newVerifier();
  std::string second = newVerifier();
  // Both sessions come from the same device id, so a second sign-in there must not replace the
  // first.
  std::string tokenA = exchange(codeFor(first), first).json()["token"];
  std::string tokenB = exchange(codeFor(second), second).json()["token"];
  ASSERT_NE(tokenA, tokenB);
  // Signing out has to end the session of the token that was sent, not those of the whole account
  // or device.
  ASSERT_EQ(client.request("DELETE", service.url("api/v1/auth/token"), std::nullopt, {bearer(tokenA)}).status, 204);
  EXPECT_EQ(client.get(service.url("api/v1/me"), {bearer(tokenB)}).status, 200);
}

}  // namespace
}  // namespace sorvane::service::testing
