/*
 * Turns the bytes of a request head into a checked HttpRequest, and an HttpResponse back into head
 * bytes, with the percent-coding and query helpers both sides need. No socket is touched here:
 * parseRequestHead wants a complete head, stops at the first broken rule with the status to
 * answer, and reports the announced body length so that the caller can read the body. Request
 * header names are stored in lower case, which the lookups on HttpRequest rely on; responses keep
 * names as they were set and compare them without regard to case.
 */
#include "service/http_message.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/utf.h"

namespace sorvane::service {

namespace {

// RFC 9110 token characters (methods and header names).
bool isTokenChar(char c) {
  // Plain range tests depend on no locale and work for negative char values too.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The empty test is needed because all_of is true for an empty range.
bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

// Field values may hold visible characters, blanks and obs-text, never
// control characters (a stray CR or NUL is how smuggling starts).
bool isFieldValue(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the lower bound without
    // this cast.
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7f);
  });
}

// Visible ASCII only: what an origin-form target may contain on the wire.
bool isTargetText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    // Leaves out the space, DEL and all bytes from 0x80 up, so non-ASCII paths must arrive
    // percent-encoded.
    auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f;
  });
}

// Gives 0 to 15, or -1 for a character that is no hex digit; percentDecode tests for that before
// combining two digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

HeadError error(int status, std::string message) { return HeadError{status, std::move(message)}; }

}  // namespace

// Changes A to Z only, so the bytes of UTF-8 sequences pass through untouched.
std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Comparing sizes first spares the two lower-case copies when the lengths differ.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && toLowerAscii(a) == toLowerAscii(b);
}

// The result points into the caller's text and is valid only as long as that text is.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The stored names are lower case and the comparison is exact, so a name passed with capitals
// finds nothing. With repeated headers the first one wins.
const std::string* HttpRequest::header(std::string_view lowerName) const {
  for (const Header& h : headers) {
    if (h.name == lowerName) return &h.value;
  }
  return nullptr;
}

bool HttpRequest::wantsKeepAlive() const {
  bool close = false;
  bool keepAlive = false;
  for (const Header& h : headers) {
    if (h.name != "connection") continue;
    // The header is a comma-separated list of options.
    std::string_view rest = h.value;
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      // Without a comma the count is npos, which takes all that is left as the last option.
      std::string_view option = trimBlanks(rest.substr(0, comma));
      if (equalsIgnoreCase(option, "close")) close = true;
      if (equalsIgnoreCase(option, "keep-alive")) keepAlive = true;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  if (close) return false;
  return minorVersion >= 1 || keepAlive;
}

std::pair<std::optional<RequestHead>, HeadError> parseRequestHead(std::string_view head,
                                                                  const RequestHeadLimits& limits) {
  if (head.size() > limits.maxHeadBytes) return {std::nullopt, error(431, "The request head is too large.")};
  // This ending is what the header loop below counts on: its searches for a line end cannot run
  // off the head.
  if (head.size() < 4 || head.substr(head.size() - 4) != "\r\n\r\n") {
    return {std::nullopt, error(400, "The request head is incomplete.")};
  }
  std::size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  if (requestLine.size() > limits.maxRequestLine) return {std::nullopt, error(414, "The request line is too long.")};

  RequestHead result;
  HttpRequest& request = result.request;

  // method SP request-target SP HTTP-version, single spaces only.
  std::size_t sp1 = requestLine.find(' ');
  // A missing first space makes sp2 npos as well, so one test covers both. For "GET /a HTTP/1.1"
  // the spaces are at 3 and 6, and the target is the 2 characters from 4.
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos) {
    return {std::nullopt, error(400, "The request line is malformed.")};
  }
  std::string_view method = requestLine.substr(0, sp1);
  std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = requestLine.substr(sp2 + 1);
  // Also refuses an empty method, as from a line that starts with a space.
  if (!isToken(method)) return {std::nullopt, error(400, "The request method is malformed.")};
  if (version == "HTTP/1.1") {
    request.minorVersion = 1;
  } else if (version == "HTTP/1.0") {
    request.minorVersion = 0;
  } else if (version.size() == 8 && version.substr(0, 5) == "HTTP/") {
    // Reached by eight characters beginning with HTTP/, such as HTTP/2.0; the shorter HTTP/2 gets
    // the 400 below.
    return {std::nullopt, error(505, "Only HTTP/1.0 and HTTP/1.1 are served.")};
  } else {
    return {std::nullopt, error(400, "The HTTP version is malformed.")};
  }
  // Only the origin form: an absolute URL or "*" has no meaning here.
  if (target.empty() || target.front() != '/' || !isTargetText(target)) {
    return {std::nullopt, error(400, "The request target is malformed.")};
  }
  request.method = std::string(method);
  request.target = std::string(target);
  std::size_t question = target.find('?');
  // The query is cut off before decoding, so an encoded %3F stays part of the path. For "/a/b?x=1"
  // the question mark is at 4, and 3 characters from 1 give "a/b".
  std::string_view rawPath = target.substr(1, question == std::string_view::npos ? target.npos : question - 1);
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  std::optional<std::string> path = percentDecode(rawPath, /*plusIsSpace=*/false);
  // These tests must look at the decoded text: %00 and ill-formed UTF-8 are plain visible ASCII
  // while still encoded.
  if (!path || path->find('\0') != std::string::npos || !isValidUtf8(*path)) {
    return {std::nullopt, error(400, "The request path is malformed.")};
  }
  request.path = std::move(*path);

  std::optional<std::size_t> contentLength;
  std::size_t pos = lineEnd + 2;
  // The head ends with an empty line, so the last line parsed is empty.
  while (true) {
    // Found each time, since the loop stops at the first empty line and the head is known to end
    // with one.
    std::size_t end = head.find("\r\n", pos);
    std::string_view line = head.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) break;
    // Lines were split at CR LF pairs, so a CR or LF still inside one stands alone.
    if (line.find('\n') != std::string_view::npos || line.find('\r') != std::string_view::npos) {
      return {std::nullopt, error(400, "A header line holds a bare line break.")};
    }
    if (line.front() == ' ' || line.front() == '\t') {
      return {std::nullopt, error(400, "Folded header lines are not accepted.")};
    }
    std::size_t colon = line.find(':');
    // An empty name fails isToken, and so does a blank before the colon, as in "Host : x".
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
      return {std::nullopt, error(400, "A header line is malformed.")};
    }
    std::string_view value = trimBlanks(line.substr(colon + 1));
    if (!isFieldValue(value)) return {std::nullopt, error(400, "A header value holds control characters.")};
    // Tested before adding, so exactly maxHeaderCount headers are accepted and the next one is
    // refused.
    if (request.headers.size() >= limits.maxHeaderCount) {
      return {std::nullopt, error(431, "The request has too many headers.")};
    }
    Header header{toLowerAscii(line.substr(0, colon)), std::string(value)};

    if (header.name == "content-length") {
      std::size_t length = 0;
      const char* first = header.value.data();
      const char* last = first + header.value.size();
      auto [ptr, ec] = std::from_chars(first, last, length);
      // The ptr test demands that the digits fill the whole value: "12abc" stops at the a and is
      // refused. Overflow is let through here because such a value is still well formed.
      if (header.value.empty() || header.value.front() == '+' || header.value.front() == '-' || ptr != last ||
          (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        return {std::nullopt, error(400, "Content-Length is malformed.")};
      }
      // from_chars leaves length unchanged on overflow. The largest value stands in for the
      // number, so the caller's body limit can refuse it as too large rather than see 0.
      if (ec == std::errc::result_out_of_range) length = std::numeric_limits<std::size_t>::max();
      // Repeats are compared as numbers, so 5 and 05 agree.
      if (contentLength && *contentLength != length) {
        return {std::nullopt, error(400, "Content-Length is given twice with different values.")};
      }
      contentLength = length;
    } else if (header.name == "transfer-encoding") {
      // The body's end is found by Content-Length alone; ignoring this header would leave chunk
      // data in the stream to be read as the next request.
      return {std::nullopt, error(501, "Transfer-Encoding is not supported; send a Content-Length.")};
    } else if (header.name == "expect") {
      if (!equalsIgnoreCase(header.value, "100-continue")) {
        return {std::nullopt, error(417, "Only \"Expect: 100-continue\" is understood.")};
      }
      result.expectContinue = true;
    }
    request.headers.push_back(std::move(header));
  }
  // A request without Content-Length has no body.
  result.contentLength = contentLength.value_or(0);
  return {std::move(result), HeadError{}};
}

// Replaces the value of the first header with this name, keeping the spelling it already has, or
// appends a new one. Returns the response so that calls can be chained.
HttpResponse& HttpResponse::setHeader(std::string name, std::string value) {
  for (Header& h : headers) {
    if (equalsIgnoreCase(h.name, name)) {
      h.value = std::move(value);
      return *this;
    }
  }
  headers.push_back(Header{std::move(name), std::move(value)});
  return *this;
}

HttpResponse& HttpResponse::setBody(std::string bytes, std::string contentType) {
  body = std::make_shared<const std::string>(std::move(bytes));
  // An empty type leaves a Content-Type set earlier as it is.
  if (!contentType.empty()) setHeader("Content-Type", std::move(contentType));
  return *this;
}

const std::string* HttpResponse::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (equalsIgnoreCase(h.name, name)) return &h.value;
  }
  return nullptr;
}

bool statusHasNoBody(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// The views point to string literals and so stay valid. A status not listed gets the neutral word
// "Status".
std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 417:
      return "Expectation Failed";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Status";
  }
}

std::string serializeHead(const HttpResponse& response, bool closeConnection) {
  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reasonPhrase(response.status)) + "\r\n";
  for (const Header& h : response.headers) {
    // Both headers are settled here, from the real body size and the caller's decision; copying a
    // handler's own would send two that may disagree.
    if (equalsIgnoreCase(h.name, "content-length") || equalsIgnoreCase(h.name, "connection")) continue;
    head += h.name + ": " + h.value + "\r\n";
  }
  // The size is given even when the caller will not send the body, as for HEAD.
  if (!statusHasNoBody(response.status)) head += "Content-Length: " + std::to_string(response.bodySize()) + "\r\n";
  if (closeConnection) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

// Decodes in one pass, so an escape that appears in the output is not decoded again: %2541 gives
// %41. The result can hold any byte, NUL and ill-formed UTF-8 included, which callers must check
// where it matters.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must exist: "%4" at the start has 2 >= 2 and fails, "%41" has 2 < 3 and gives
      // 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A space becomes %20 and a plus %2B, so the result decodes to the same text whether or not
// plusIsSpace is set.
std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The table index must come from an unsigned value; shifting a negative char would give an
    // index below zero.
    auto u = static_cast<unsigned char>(c);
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0x0f]);
    }
  }
  return out;
}

// Splits before decoding, so an encoded & or = stays inside its name or value. An empty query
// gives an empty list, while one bad pair refuses the whole query. Repeated names are kept in
// order.
std::optional<QueryParams> parseQuery(std::string_view query) {
  QueryParams params;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Skips the gaps left by "a=1&&b=2" or a trailing &.
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    auto name = percentDecode(pair.substr(0, eq), true);
    // Only the first = separates, so "b=x=y" has the value "x=y"; a name without = gets an empty
    // value.
    auto value = percentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!name || !value || !isValidUtf8(*name) || !isValidUtf8(*value)) return std::nullopt;
    params.emplace_back(std::move(*name), std::move(*value));
  }
  return params;
}

// Gives the first of repeated names, or null. The pointer leads into params and lasts only while
// that list is unchanged.
const std::string* findParam(const QueryParams& params, std::string_view name) {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

}  // namespace sorvane::service
