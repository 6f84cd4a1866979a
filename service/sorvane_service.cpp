/*
 * Answers the app's requests for sign-in, account data, writing and the installer, plus a status
 * page for browsers. handle() consults the fault queue in test mode and otherwise passes the
 * request to route(), which picks a method by path and HTTP verb. Sign-in takes two steps:
 * connect() sends the browser to the app's local port with a code, then exchangeToken() trades
 * that code for the bearer token that me(), write() and signOut() ask for. Options, origin,
 * release and limits stay constant after construction; connection threads share the changing state
 * in the account store, fault queue and request counts.
 */
#include "service/sorvane_service.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/crypto.h"
#include "base/utf.h"
#include "service/html_pages.h"

namespace sorvane::service {

namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

// The base of all JSON answers, errors included. "no-store" keeps tokens and account data out of
// browser and proxy caches.
HttpResponse jsonResponse(int status, const Json& body) {
  HttpResponse response;
  response.status = status;
  response.setBody(dumpJson(body), std::string(kJsonType));
  response.setHeader("Cache-Control", "no-store");
  return response;
}

// Gives every JSON error one shape, such as {"error":{"code":"not_found","message":"There is
// nothing here."}}, so a client can branch on the code and show the message.
HttpResponse errorResponse(int status, std::string_view code, std::string_view message) {
  return jsonResponse(status, Json{{"error", Json{{"code", code}, {"message", message}}}});
}

HttpResponse noContent() {
  HttpResponse response;
  response.status = 204;
  response.setHeader("Cache-Control", "no-store");
  return response;
}

// HTTP requires a 401 to name the expected scheme, hence the extra header. Missing and unknown
// tokens both end here with the same answer.
HttpResponse unauthorized() {
  HttpResponse response = errorResponse(401, "unauthorized", "Please sign in to Sorvane again.");
  response.setHeader("WWW-Authenticate", "Bearer");
  return response;
}

// HTTP requires a 405 to list the permitted methods. The list is passed in by route(), so it has
// to be kept in step with the condition tested there.
HttpResponse methodNotAllowed(std::string allow) {
  HttpResponse response = errorResponse(405, "method_not_allowed", "This method is not allowed here.");
  response.setHeader("Allow", std::move(allow));
  return response;
}

HttpResponse notFound() { return errorResponse(404, "not_found", "There is nothing here."); }

// `bodyHtml` is ready-made markup, so callers must pass every outside value through escapeHtml()
// before building it.
HttpResponse htmlResponse(int status, std::string_view title, std::string_view heading, std::string_view bodyHtml) {
  HttpResponse response;
  response.status = status;
  response.setBody(htmlPage(title, heading, bodyHtml), std::string(kHtmlType));
  response.setHeader("Cache-Control", "no-store");
  // Pages of the sign-in must not be framed by another site.
  response.setHeader("X-Frame-Options", "DENY");
  response.setHeader("Content-Security-Policy", "frame-ancestors 'none'");
  // The connect page's address carries the state and challenge; this keeps the browser from
  // passing that address on when it leaves the page.
  response.setHeader("Referrer-Policy", "no-referrer");
  return response;
}

// The page body is a fallback for a browser that does not follow the Location header. The address
// is escaped there because the "&" between its parameters has a meaning in HTML.
HttpResponse redirect(std::string location) {
  HttpResponse response = htmlResponse(302, "Sorvane", "Returning to Sorvane",
                                       "<p>Your browser should go back to Sorvane now. If it does not, <a href=\"" +
                                           escapeHtml(location) + "\">continue here</a>.</p>");
  // The move must come after the page is built, since the page text also uses `location`.
  response.setHeader("Location", std::move(location));
  return response;
}

bool isGetLike(const HttpRequest& r) { return r.method == "GET" || r.method == "HEAD"; }

// A body the service reads must be a JSON object in strict UTF-8.
std::optional<Json> jsonObjectBody(const HttpRequest& request) {
  if (!isValidUtf8(request.body)) return std::nullopt;
  std::optional<Json> body = parseJson(request.body);
  // Arrays, plain strings and null are valid JSON too; refusing them here lets callers look up
  // members without checking the type again.
  if (!body || !body->is_object()) return std::nullopt;
  return body;
}

// Takes the token out of the Authorization header. "bearer abc" gives "abc", as the scheme name
// ignores case; "abc" alone, "Bearer " with nothing after it and "Bearer a b" all give nothing.
std::optional<std::string> bearerToken(const HttpRequest& request) {
  const std::string* header = request.header("authorization");
  if (!header) return std::nullopt;
  std::string_view value = *header;
  std::size_t space = value.find(' ');
  if (space == std::string_view::npos || !equalsIgnoreCase(value.substr(0, space), "bearer")) return std::nullopt;
  std::string_view token = trimBlanks(value.substr(space + 1));
  if (token.empty() || token.find(' ') != std::string_view::npos) return std::nullopt;
  return std::string(token);
}

bool hasControlCharacters(std::string_view text) {
  for (char c : text) {
    // Where char is signed, the bytes of non-ASCII letters are negative and would count as below
    // 0x20. The cast lets names such as "Büro" through.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

// An empty text passes, so the caller has to check the length itself.
bool isBase64UrlText(std::string_view text) {
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool isVisibleAscii(std::string_view text) {
  for (char c : text) {
    // Bytes from 0x80 up are refused whether char is signed or not: as negative values they fail
    // the first test, as positive ones the second. An empty text passes, so callers check for that
    // separately.
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

// The parameters the app puts on the connect page's address.
struct ConnectRequest {
  // Handed to the account store along with the code, for use when the code is exchanged.
  std::string challenge;
  // Sent back to the app in the callback, so that it can match the answer to the sign-in it
  // started.
  std::string state;
  // Kept as text, but rewritten in plain decimal form once it has been checked.
  std::string port;
  std::string device;
  // Optional; when it is empty the connect page says "this computer" instead.
  std::string name;
};

// Only the port comes from the request, and it must be a plain decimal
// number: the redirect always goes to http://127.0.0.1:<port>/callback, so
// no parameter can send the browser (and a code) anywhere else.
std::variant<ConnectRequest, std::string> readConnectRequest(const QueryParams& params) {
  // The result has three cases: monostate for a missing parameter, a string for one found once,
  // and a bool for one given twice. A parameter with an empty value counts as found, so "port="
  // fails the later format check and not the "missing" check.
  auto single = [&](std::string_view name) -> std::variant<std::monostate, std::string, bool> {
    const std::string* found = nullptr;
    for (const auto& [key, value] : params) {
      if (key != name) continue;
      if (found) return false;  // given twice: which one would the app mean?
      found = &value;
    }
    if (!found) return std::monostate{};
    return *found;
  };
  ConnectRequest r;
  struct Field {
    const char* name;
    std::string* target;
    bool required;
  };
  // The table's order decides which problem is reported first when several parameters are wrong.
  // Each target points into `r`, which outlives the loop.
  for (Field f : {Field{"challenge", &r.challenge, true}, Field{"state", &r.state, true}, Field{"port", &r.port, true},
                  Field{"device", &r.device, true}, Field{"name", &r.name, false}}) {
    auto v = single(f.name);
    if (std::holds_alternative<bool>(v)) return "\"" + std::string(f.name) + "\" is given more than once.";
    if (std::holds_alternative<std::monostate>(v)) {
      if (f.required) return "\"" + std::string(f.name) + "\" is missing.";
      continue;
    }
    *f.target = std::get<std::string>(v);
  }
  // An S256 challenge is a SHA-256 digest of 32 bytes. Its 256 bits at 6 bits per character take
  // 43 characters when written without padding.
  if (r.challenge.size() != 43 || !isBase64UrlText(r.challenge)) {
    return std::string("\"challenge\" must be an S256 code challenge (43 base64url characters).");
  }
  if (r.state.empty() || r.state.size() > 512 || !isVisibleAscii(r.state)) {
    return std::string("\"state\" must be 1 to 512 visible ASCII characters.");
  }
  // std::stoul would accept blanks and signs and throws on text it cannot convert. Checking for
  // one to five digits first rules both out, and the range test below then refuses values such as
  // "0" and "99999".
  bool digits = !r.port.empty() && r.port.size() <= 5 && r.port.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoul(r.port) < 1 || std::stoul(r.port) > 65535) {
    return std::string("\"port\" must be a port number from 1 to 65535.");
  }
  // Drops leading zeros, so "00080" becomes "80" in the callback address and in the hidden form
  // field.
  r.port = std::to_string(std::stoul(r.port));
  // Length is counted in UTF-16 units, so a character outside the basic plane, such as an emoji,
  // counts as two.
  if (r.device.empty() || utf16Length(r.device) > 200 || hasControlCharacters(r.device)) {
    return std::string("\"device\" must be a device ID of at most 200 characters.");
  }
  // Unlike the device ID, the name may be empty.
  if (utf16Length(r.name) > 200 || hasControlCharacters(r.name)) {
    return std::string("\"name\" must be a device name of at most 200 characters.");
  }
  return r;
}

// Builds the address for both outcomes, with "code" or "error" as the key. State and value are
// encoded so that they cannot add parameters: a state of "a&b" is sent as "a%26b". The key is
// inserted as it is and must be a fixed word.
std::string callbackUrl(const ConnectRequest& r, std::string_view resultKey, std::string_view resultValue) {
  return "http://127.0.0.1:" + r.port + "/callback?state=" + percentEncode(r.state) + "&" + std::string(resultKey) +
         "=" + percentEncode(resultValue);
}

// Escaping matters most for the value, which comes from the request: a quotation mark in it would
// otherwise end the attribute early.
std::string hiddenInput(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + escapeHtml(name) + "\" value=\"" + escapeHtml(value) + "\">";
}

// A file name that can stand in a quoted Content-Disposition parameter.
bool isServableFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    // A quotation mark or backslash would break the quoted header parameter, and a slash would
    // turn the name into a path. Non-ASCII names pass as long as they are valid UTF-8.
    if (u < 0x20 || u == 0x7f || c == '"' || c == '\\' || c == '/') return false;
  }
  return isValidUtf8(name);
}

}  // namespace

Release loadRelease(const ReleaseOptions& options) {
  // Binary mode keeps the bytes as they are on disk; on Windows, text mode would change line
  // endings, and the size and digest would no longer match the file.
  std::ifstream in(options.file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open the release file " + options.file.string());
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read the release file " + options.file.string());
  Release release;
  release.version = options.version;
  release.notes = options.notes;
  release.fileName = options.file.filename().string();
  if (!isServableFileName(release.fileName)) {
    throw std::runtime_error("the release file's name cannot be served: " + release.fileName);
  }
  auto bytes = std::make_shared<std::string>(std::move(contents).str());
  if (bytes->empty()) throw std::runtime_error("the release file is empty: " + options.file.string());
  release.sha256 = toHex(Sha256::of(*bytes));
  // The announced values fall back to the real ones separately, so a test can falsify just the
  // size or just the digest. `sha256` keeps the real digest either way.
  release.announcedSize = options.announcedSize.value_or(bytes->size());
  release.announcedSha256 = options.announcedSha256.value_or(release.sha256);
  // Must stay after the digest and size are taken, because the move leaves `bytes` empty.
  release.bytes = std::move(bytes);
  return release;
}

// `writer` must not be null, because write() and dashboard() use it without a check. The origin
// used in links is the one passed here, not options.origin, which may be empty.
SorvaneService::SorvaneService(const ServiceOptions& options, std::string origin, std::unique_ptr<Writer> writer,
                               std::optional<Release> release)
    : options_(options),
      origin_(std::move(origin)),
      writer_(std::move(writer)),
      release_(std::move(release)),
      writeLimits_{options.maxTextLength, options.refusalMarker},
      accounts_(options.codeLifetime) {}

HttpResponse SorvaneService::handle(const HttpRequest& request, ConnectionContext& connection) {
  HttpResponse response;
  // Outside test mode a "test/" path goes on to route() and gets the ordinary 404. In test mode
  // these control requests are neither counted nor open to faults, so a test can always read the
  // counts or reset.
  if (options_.testMode && request.path.starts_with("test/")) {
    response = handleTestControl(request);
  } else {
    std::optional<Fault> fault;
    if (options_.testMode) {
      // Recorded before the fault is looked up, so requests answered by a fault are counted as
      // well.
      stats_.record(request.path, connection);
      fault = faults_.take(request.method, request.path);
    }
    // A fault with its own status or redirect replaces the answer, and the route does not run: a
    // faulted token request leaves the sign-in code unspent.
    if (fault && (fault->status || !fault->redirectTo.empty())) {
      applyFault(*fault, response);
    } else {
      response = route(request);
      // The remaining faults, such as delays, padding or a dropped connection, alter a real
      // answer. The route has done its work by then, so a sign-in code is used up even if the
      // client receives nothing.
      if (fault) applyFault(*fault, response);
    }
  }
  if (!options_.quiet) {
    // Query and body are left out of the log line, since they can carry sign-in values such as the
    // state, code or verifier.
    std::fprintf(stderr, "%s /%s -> %d\n", request.method.c_str(), request.path.c_str(), response.status);
  }
  return response;
}

// Paths come without their leading slash and are compared exactly. The method is checked before
// any token, so a wrong method gets 405 even from a client that is not signed in.
HttpResponse SorvaneService::route(const HttpRequest& request) {
  const std::string& path = request.path;
  if (path == "api/v1/me") return isGetLike(request) ? me(request) : methodNotAllowed("GET, HEAD");
  if (path == "api/v1/write") return request.method == "POST" ? write(request) : methodNotAllowed("POST");
  if (path == "api/v1/auth/token") {
    if (request.method == "POST") return exchangeToken(request);
    if (request.method == "DELETE") return signOut(request);
    return methodNotAllowed("POST, DELETE");
  }
  if (path == "api/v1/app/latest") return isGetLike(request) ? latestRelease() : methodNotAllowed("GET, HEAD");
  if (path == "app/connect") {
    // POST carries the Allow or Deny decision, so it exists only in confirm mode; the Allow header
    // below follows the same rule.
    if (isGetLike(request) || (request.method == "POST" && options_.signIn == SignInMode::confirm)) {
      return connect(request);
    }
    return methodNotAllowed(options_.signIn == SignInMode::confirm ? "GET, HEAD, POST" : "GET, HEAD");
  }
  if (path.starts_with("downloads/")) {
    // 10 is the length of "downloads/", so "downloads/setup.bin" passes on "setup.bin". The view
    // points into request.path and is used only during the call.
    return isGetLike(request) ? download(request, std::string_view(path).substr(10)) : methodNotAllowed("GET, HEAD");
  }
  if (path == "dashboard") return isGetLike(request) ? dashboard() : methodNotAllowed("GET, HEAD");
  if (path.empty()) {
    HttpResponse response;
    response.status = 302;
    response.setHeader("Location", "/dashboard");
    return response;
  }
  return notFound();
}

// Gives nothing both for a missing or malformed header and for a token without a session, so
// callers need only one check before answering 401.
std::optional<Account> SorvaneService::signedInAccount(const HttpRequest& request) const {
  std::optional<std::string> token = bearerToken(request);
  if (!token) return std::nullopt;
  return accounts_.sessionFor(*token);
}

// Shared by me(), exchangeToken() and the test session route, so the app reads the same account
// shape from each.
Json SorvaneService::accountJson(const Account& account) const {
  return Json{{"user", Json{{"name", account.name}, {"email", account.email}}},
              {"device", Json{{"name", account.deviceName}}},
              {"links", Json{{"dashboard", origin_ + "/dashboard"}}}};
}

HttpResponse SorvaneService::me(const HttpRequest& request) {
  std::optional<Account> account = signedInAccount(request);
  if (!account) return unauthorized();
  return jsonResponse(200, accountJson(*account));
}

// Both the first visit and the submitted form come through here and pass the same checks. Approve
// mode goes straight to a code, deny mode straight to the error redirect, and confirm mode shows a
// form first and decides on the POST.
HttpResponse SorvaneService::connect(const HttpRequest& request) {
  std::optional<QueryParams> params = parseQuery(request.method == "POST" ? request.body : request.query);
  // Problems are shown as a page and not sent to the callback, because before the parameters are
  // checked there is no port known to be valid.
  auto invalid = [](std::string_view why) {
    return htmlResponse(400, "Sorvane", "This sign-in link is not valid",
                        "<p>" + escapeHtml(why) + "</p><p>Go back to Sorvane and try signing in again.</p>");
  };
  if (!params) return invalid("The link is malformed.");
  auto read = readConnectRequest(*params);
  if (const std::string* why = std::get_if<std::string>(&read)) return invalid(*why);
  const ConnectRequest& r = std::get<ConnectRequest>(read);

  // False for both other modes: deny keeps it, and confirm overwrites it with the button that was
  // pressed.
  bool approve = options_.signIn == SignInMode::approve;
  if (options_.signIn == SignInMode::confirm) {
    // Showing the form issues no code. The hidden fields carry the checked parameters over to the
    // POST, since nothing about the pending sign-in is stored here.
    if (request.method != "POST") {
      std::string form = "<p>Sign in to Sorvane on <strong>" +
                         escapeHtml(r.name.empty() ? std::string("this computer") : r.name) + "</strong> as " +
                         escapeHtml(options_.userName) + " (" + escapeHtml(options_.userEmail) +
                         ")?</p>\n<form method=\"post\" action=\"/app/connect\">" +
                         hiddenInput("challenge", r.challenge) + hiddenInput("state", r.state) +
                         hiddenInput("port", r.port) + hiddenInput("device", r.device) + hiddenInput("name", r.name) +
                         "<button class=\"primary\" type=\"submit\" name=\"decision\" value=\"allow\">Allow</button>"
                         "<button type=\"submit\" name=\"decision\" value=\"deny\">Deny</button></form>";
      return htmlResponse(200, "Sorvane", "Sign in to Sorvane", form);
    }
    const std::string* decision = findParam(*params, "decision");
    if (!decision || (*decision != "allow" && *decision != "deny")) return invalid("Choose Allow or Deny.");
    approve = *decision == "allow";
  }
  if (!approve) return redirect(callbackUrl(r, "error", "access_denied"));

  // The code is tied to this challenge and device, which exchangeToken() has to match with its
  // verifier and device ID. The account's own device name stays empty because the grant carries
  // the name separately.
  std::string code =
      accounts_.issueCode(CodeGrant{r.challenge, r.device, r.name, Account{options_.userName, options_.userEmail, ""}});
  return redirect(callbackUrl(r, "code", code));
}

HttpResponse SorvaneService::exchangeToken(const HttpRequest& request) {
  std::optional<Json> body = jsonObjectBody(request);
  if (!body) return errorResponse(400, "bad_request", "The request body must be a JSON object.");
  std::optional<std::string> code = stringMember(*body, "code");
  std::optional<std::string> verifier = stringMember(*body, "code_verifier");
  std::optional<std::string> deviceId = stringMember(*body, "device_uuid");
  if (!code || !verifier || !deviceId) {
    return errorResponse(400, "bad_request", "\"code\", \"code_verifier\" and \"device_uuid\" must be strings.");
  }
  // These fields may be absent but not of another type. Without this check, a number as the device
  // name would be treated like a missing one.
  for (const char* key : {"device_name", "os", "app_version"}) {
    const Json* value = memberOf(*body, key);
    if (value && !value->is_string()) {
      return errorResponse(400, "bad_request", "\"" + std::string(key) + "\" must be a string.");
    }
  }
  std::string deviceName = stringMember(*body, "device_name").value_or("");
  // A name that is too long or holds control characters is dropped, not refused as on the connect
  // page, so a display name cannot make the exchange fail.
  if (utf16Length(deviceName) > 200 || hasControlCharacters(deviceName)) deviceName.clear();

  std::optional<SignIn> signIn = accounts_.exchange(*code, *verifier, *deviceId, deviceName);
  // Every failed exchange gets the same answer, so the client is not told whether the code,
  // verifier or device was at fault.
  if (!signIn) {
    return errorResponse(400, "invalid_code", "This sign-in code is not valid or has expired. Please sign in again.");
  }
  return jsonResponse(200, Json{{"token", signIn->token}, {"account", accountJson(signIn->account)}});
}

HttpResponse SorvaneService::signOut(const HttpRequest& request) {
  std::optional<std::string> token = bearerToken(request);
  // A token that ends no session gets 401, which includes signing out a second time with the same
  // token.
  if (!token || !accounts_.endSession(*token)) return unauthorized();
  return noContent();
}

HttpResponse SorvaneService::write(const HttpRequest& request) {
  // Checked before the body is parsed, so a client without a session gets 401 whatever it sent.
  if (!signedInAccount(request)) return unauthorized();
  auto parsed = parseWriteRequest(request.body, writeLimits_);
  if (const WriteRefusal* refusal = std::get_if<WriteRefusal>(&parsed)) {
    return errorResponse(refusal->status, refusal->code, refusal->message);
  }
  const WriteRequest& writeRequest = std::get<WriteRequest>(parsed);
  WriteAnswer answer;
  try {
    answer = writer_->write(writeRequest);
  } catch (const WriterError& e) {
    std::fprintf(stderr, "sorvane-service: writing failed: %s\n", e.what());
    return errorResponse(502, "upstream_failed", "The writer could not produce a suggestion. Try again.");
  }
  // The answer's shape follows the requested action: a reply returns a list under "replies",
  // everything else a single text under "result".
  if (writeRequest.action == WritingAction::reply) {
    return jsonResponse(200, Json{{"replies", answer.replies}});
  }
  return jsonResponse(200, Json{{"result", answer.result.value_or("")}});
}

HttpResponse SorvaneService::latestRelease() {
  // 204 tells the app that no release is published, which is not an error.
  if (!release_) return noContent();
  return jsonResponse(200, Json{{"version", release_->version},
                                {"url", origin_ + "/downloads/" + percentEncode(release_->fileName)},
                                {"notes", release_->notes},
                                {"size", release_->announcedSize},
                                {"sha256", release_->announcedSha256}});
}

HttpResponse SorvaneService::download(const HttpRequest&, std::string_view name) {
  // Only the one configured file is served, matched by its exact name, so
  // no path can reach anything else on disk.
  if (!release_ || name != release_->fileName) return notFound();
  HttpResponse response;
  // Shares the loaded bytes instead of copying them for each download. They are const, so several
  // threads can send them at once.
  response.body = release_->bytes;
  response.setHeader("Content-Type", "application/octet-stream");
  // The name fits between the quotation marks because loadRelease() refuses names with quotation
  // marks, backslashes or control characters.
  response.setHeader("Content-Disposition", "attachment; filename=\"" + release_->fileName + "\"");
  response.setHeader("Cache-Control", "no-store");
  return response;
}

HttpResponse SorvaneService::dashboard() {
  std::string sessions = std::to_string(accounts_.sessionCount());
  std::string rows = "<table>";
  // Escapes label and value alike, so the "<" and ">" around the email address in the first row
  // show as text and are not read as a tag.
  auto row = [&](std::string_view label, const std::string& value) {
    rows += "<tr><td>" + escapeHtml(label) + "</td><td>" + escapeHtml(value) + "</td></tr>";
  };
  row("Account", options_.userName + " <" + options_.userEmail + ">");
  row("Signed-in sessions", sessions);
  row("Suggestions from", writer_->describe());
  row("Published release", release_ ? release_->version + " (" + release_->fileName + ")" : std::string("none"));
  row("Sign-in", options_.signIn == SignInMode::approve   ? "approved at once (development)"
                 : options_.signIn == SignInMode::confirm ? "asks in the browser"
                                                          : "always denied");
  row("Test control API", options_.testMode ? "on" : "off");
  rows += "</table>";
  return htmlResponse(200, "Sorvane", "Your Sorvane account",
                      "<p>This is the local stand-in for the Sorvane service.</p>" + rows);
}

HttpResponse SorvaneService::handleTestControl(const HttpRequest& request) {
  const std::string& path = request.path;
  if (path == "test/stats") {
    return isGetLike(request) ? jsonResponse(200, stats_.snapshot()) : methodNotAllowed("GET, HEAD");
  }
  // Unknown paths are sorted out before the method check, so they get 404 and not a 405 that would
  // suggest they exist.
  if (path != "test/faults" && path != "test/reset" && path != "test/session") return notFound();
  if (request.method != "POST") return methodNotAllowed("POST");
  // Handled before the body is read, so a reset needs none. It clears faults and counts but leaves
  // sessions signed in.
  if (path == "test/reset") {
    faults_.clear();
    stats_.reset();
    return noContent();
  }
  std::optional<Json> body = jsonObjectBody(request);
  if (!body) return errorResponse(400, "bad_request", "The request body must be a JSON object.");
  if (path == "test/faults") {
    auto fault = parseFault(*body);
    if (const std::string* why = std::get_if<std::string>(&fault)) return errorResponse(400, "bad_request", *why);
    faults_.add(std::move(std::get<Fault>(fault)));
    return noContent();
  }
  std::optional<std::string> token = stringMember(*body, "token");
  // The limits match what bearerToken() can read back: a token with a space in it could be stored
  // but never presented.
  if (!token || token->empty() || token->size() > 512 || !isVisibleAscii(*token)) {
    return errorResponse(400, "bad_request", "\"token\" must be 1 to 512 visible ASCII characters.");
  }
  for (const char* key : {"name", "email", "device"}) {
    const Json* value = memberOf(*body, key);
    if (value && !value->is_string()) {
      return errorResponse(400, "bad_request", "\"" + std::string(key) + "\" must be a string.");
    }
  }
  Account account{stringMember(*body, "name").value_or(""), stringMember(*body, "email").value_or(""),
                  stringMember(*body, "device").value_or("Test computer")};
  accounts_.addSession(*token, account);
  return jsonResponse(200, Json{{"account", accountJson(account)}});
}

}  // namespace sorvane::service
