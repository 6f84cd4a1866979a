/*
 * Lets a test make the service misbehave on purpose and count what clients send. parseFault()
 * turns a JSON description into a Fault, FaultQueue holds it until a request with the same method
 * and path takes it, and applyFault() then replaces or alters that request's answer. RequestStats
 * counts requests, connections and paths until it is reset. The queue and the counts are shared by
 * connection threads, so each of their methods holds its own mutex throughout.
 */
#include "service/test_control.h"

#include <algorithm>

namespace sorvane::service {

namespace {

// Long enough for any client time-out test, short enough that a typo does
// not hang a connection thread for hours.
constexpr std::int64_t kMaxDelayMs = 10 * 60 * 1000;
// The error text in parseFault() spells this limit out as 268435456, so the two must change
// together.
constexpr std::int64_t kMaxPaddedBodyBytes = 256 * 1024 * 1024;

constexpr std::size_t kMaxDistinctPaths = 1000;

// The explicit length of 3 is needed because a view made from the bare literal would stop before
// the NUL and leave it out of the search.
bool hasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

// Accepts the characters HTTP allows in a token. Method names follow the same rule, so
// parseFault() uses this for both.
bool isHeaderName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

}  // namespace

std::variant<Fault, std::string> parseFault(const Json& body) {
  if (!body.is_object()) return std::string("The fault must be a JSON object.");
  static constexpr std::string_view kKeys[] = {"method",      "path",       "times",          "status",      "body",
                                               "contentType", "headers",    "delayHeadMs",    "stallBodyMs", "cutBody",
                                               "invalidUtf8", "redirectTo", "dropConnection", "padBodyTo"};
  // Unknown fields are refused first, so a misspelled one such as "delayHeadMS" gives an error
  // instead of a fault that silently does nothing.
  for (const auto& [key, value] : body.items()) {
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
      return "Unknown fault field \"" + key + "\".";
    }
  }

  Fault fault;
  std::optional<std::string> method = stringMember(body, "method");
  std::optional<std::string> path = stringMember(body, "path");
  if (!method || method->empty() || !isHeaderName(*method)) return std::string("\"method\" must be an HTTP method.");
  if (!path) return std::string("\"path\" must be a string.");
  // Methods are matched as clients send them: in capitals.
  fault.method = *method;
  // Only a to z are changed, without regard to the locale. FaultQueue::take() compares exactly, so
  // "post" has to become "POST" to match.
  std::transform(fault.method.begin(), fault.method.end(), fault.method.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  fault.path = *path;
  // The documented form has no leading slash; one is forgiven.
  if (fault.path.starts_with('/')) fault.path.erase(0, 1);

  // An absent field gives the fallback, while a wrong type or a value out of range gives nothing,
  // which callers report as an error. 2.0 is refused because JSON numbers with a fraction part are
  // not integers here.
  auto integer = [&](const char* key, std::int64_t min, std::int64_t max,
                     std::int64_t fallback) -> std::optional<std::int64_t> {
    const Json* v = memberOf(body, key);
    if (!v) return fallback;
    if (!v->is_number_integer()) return std::nullopt;
    auto n = v->get<std::int64_t>();
    if (n < min || n > max) return std::nullopt;
    return n;
  };
  auto flag = [&](const char* key) -> std::optional<bool> {
    const Json* v = memberOf(body, key);
    if (!v) return false;
    if (!v->is_boolean()) return std::nullopt;
    return v->get<bool>();
  };

  auto times = integer("times", 1, 1'000'000, 1);
  if (!times) return std::string("\"times\" must be a whole number of at least 1.");
  fault.times = static_cast<int>(*times);
  // Status is read only when present, because an empty status has a meaning of its own: the real
  // route runs and its answer is kept unless a redirect is set.
  if (memberOf(body, "status")) {
    auto status = integer("status", 200, 599, 0);
    if (!status) return std::string("\"status\" must be a whole number from 200 to 599.");
    fault.status = static_cast<int>(*status);
  }
  auto headDelay = integer("delayHeadMs", 0, kMaxDelayMs, 0);
  auto stall = integer("stallBodyMs", 0, kMaxDelayMs, 0);
  if (!headDelay || !stall) return std::string("Delays must be whole numbers of milliseconds, at most 600000.");
  fault.delivery.headDelay = std::chrono::milliseconds(*headDelay);
  fault.delivery.stallAfterHalf = std::chrono::milliseconds(*stall);
  auto cut = flag("cutBody");
  auto invalid = flag("invalidUtf8");
  auto drop = flag("dropConnection");
  if (!cut || !invalid || !drop) {
    return std::string("\"cutBody\", \"invalidUtf8\" and \"dropConnection\" must be booleans.");
  }
  fault.delivery.cutAfterHalf = *cut;
  fault.delivery.dropWithoutAnswer = *drop;
  fault.invalidUtf8 = *invalid;
  auto pad = integer("padBodyTo", 0, kMaxPaddedBodyBytes, 0);
  if (!pad) return std::string("\"padBodyTo\" must be a whole number of bytes, at most 268435456.");
  fault.padBodyTo = static_cast<std::size_t>(*pad);

  for (const char* key : {"body", "contentType", "redirectTo"}) {
    const Json* v = memberOf(body, key);
    if (v && !v->is_string()) return "\"" + std::string(key) + "\" must be a string.";
  }
  fault.body = stringMember(body, "body").value_or("");
  fault.contentType = stringMember(body, "contentType").value_or("application/json");
  fault.redirectTo = stringMember(body, "redirectTo").value_or("");
  // A line break in a header value would end the header early and corrupt the answer. The values
  // in "headers" get the same check below.
  if (hasLineBreakOrNul(fault.contentType) || hasLineBreakOrNul(fault.redirectTo)) {
    return std::string("Header values must not hold line breaks.");
  }
  if (const Json* headers = memberOf(body, "headers")) {
    if (!headers->is_object()) return std::string("\"headers\" must be an object of strings.");
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string() || !isHeaderName(name) || hasLineBreakOrNul(value.get_ref<const std::string&>())) {
        return std::string("\"headers\" must map header names to single-line strings.");
      }
      std::string lower = toLowerAscii(name);
      // These headers describe how the body is framed and the connection is used, so a fault must
      // not contradict the server. Comparing in lower case catches every spelling.
      if (lower == "content-length" || lower == "transfer-encoding" || lower == "connection") {
        return "\"" + name + "\" is set by the server itself.";
      }
      fault.headers.push_back(Header{name, value.get<std::string>()});
    }
  }
  return fault;
}

// Inserts 0xFF, a byte that never occurs in UTF-8, after the first quotation mark. In a JSON body
// it lands inside the first string, so the structure around it stays intact; a body without
// quotation marks gets it at the end.
std::string breakUtf8(std::string body) {
  std::size_t quote = body.find('"');
  body.insert(quote == std::string::npos ? body.size() : quote + 1, 1, '\xFF');
  return body;
}

// The order matters: the answer is replaced first, so that headers, the invalid byte, padding and
// delivery settings apply to the replacement as well as to a real answer.
void applyFault(const Fault& fault, HttpResponse& response) {
  if (fault.status || !fault.redirectTo.empty()) {
    HttpResponse replaced;
    if (!fault.redirectTo.empty()) {
      // A redirect keeps a status from 300 to 399, such as 307; with any other status, or none, it
      // becomes 302.
      replaced.status = fault.status && *fault.status >= 300 && *fault.status < 400 ? *fault.status : 302;
      replaced.setHeader("Location", fault.redirectTo);
    } else {
      replaced.status = *fault.status;
    }
    replaced.setBody(fault.body, fault.contentType);
    response = std::move(replaced);
  }
  for (const Header& h : fault.headers) response.setHeader(h.name, h.value);
  if (fault.invalidUtf8)
    response.body = std::make_shared<const std::string>(breakUtf8(response.body ? *response.body : ""));
  // Padding only lengthens a body and comes after the invalid byte, so the final size is exact.
  // Spaces after a JSON value leave it valid. The body is copied first because the original may be
  // shared, as a download's bytes are.
  if (response.bodySize() < fault.padBodyTo) {
    std::string padded = response.body ? *response.body : "";
    padded.resize(fault.padBodyTo, ' ');
    response.body = std::make_shared<const std::string>(std::move(padded));
  }
  response.delivery = fault.delivery;
}

void FaultQueue::add(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

std::optional<Fault> FaultQueue::take(std::string_view method, std::string_view path) {
  std::lock_guard lock(mutex_);
  // The oldest matching fault wins, so several faults for one path are used up in the order they
  // were added.
  auto it = std::find_if(faults_.begin(), faults_.end(),
                         [&](const Fault& f) { return f.method == method && f.path == path; });
  if (it == faults_.end()) return std::nullopt;
  Fault taken = *it;
  // With "times" at 2, the first take leaves 1 and the second removes the fault. The count must
  // start at 1 or more, which parseFault() ensures, because a 0 would step past the test.
  if (--it->times == 0) faults_.erase(it);
  return taken;
}

void FaultQueue::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void RequestStats::record(std::string_view path, ConnectionContext& connection) {
  std::lock_guard lock(mutex_);
  ++requests_;
  // A connection is counted on its first request in the current generation; the tag then marks it
  // as seen, so further requests on it add nothing.
  if (connection.tag != generation_) {
    connection.tag = generation_;
    ++connections_;
  }
  auto it = byPath_.find(path);
  if (it == byPath_.end()) {
    // Stray paths of a long run must not grow the table without end.
    std::string key = byPath_.size() < kMaxDistinctPaths ? std::string(path) : std::string("(other)");
    // Once 1000 paths are listed, new ones share the "(other)" entry, so the table holds at most
    // 1001. Paths already listed keep their own count.
    it = byPath_.try_emplace(std::move(key), 0).first;
  }
  ++it->second;
}

Json RequestStats::snapshot() const {
  // One lock covers all three values, so they describe the same moment.
  std::lock_guard lock(mutex_);
  Json byPath = Json::object();
  for (const auto& [path, count] : byPath_) byPath[path] = count;
  return Json{{"requests", requests_}, {"connections", connections_}, {"byPath", byPath}};
}

void RequestStats::reset() {
  std::lock_guard lock(mutex_);
  // Makes the tags of open connections outdated, so a connection that stays open across a reset is
  // counted again on its next request.
  ++generation_;
  requests_ = 0;
  connections_ = 0;
  byPath_.clear();
}

}  // namespace sorvane::service
