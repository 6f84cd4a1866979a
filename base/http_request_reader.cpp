/*
 * Turns the bytes of one connection into a checked ReceivedRequest, and an HttpResponse back into
 * bytes. feed() passes head bytes to takeByte(), which gathers a line in line_. At a CRLF,
 * endLine() hands that line to endRequestLine() the first time and to endHeaderLine() afterwards,
 * and the blank line leads to endHead(), which settles the body length. phase_ records how far
 * this has gone, and feed() counts a declared body down without keeping it. A broken rule ends in
 * fail(), which makes the outcome final, so a reader serves one request and is not reused.
 */
#include "base/http_request_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "base/utf.h"

namespace sorvane {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// RFC 9110 tchar: what method and header names are made of.
bool isTokenChar(char c) {
  if (isDigit(c) || isAlpha(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar); }

bool isControl(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x20 test. The cast
  // keeps UTF-8 in header values from counting as control characters.
  auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7f;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  char l = lowerAscii(c);
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// Content-Length values larger than any limit all read as this.
constexpr std::uint64_t kHugeLength = std::numeric_limits<std::uint64_t>::max();

// One Content-Length element: 1*DIGIT. Saturates instead of overflowing.
std::optional<std::uint64_t> parseLength(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (!isDigit(c)) return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Testing before multiplying keeps the product in range. With digit 5 the bound is
    // 1844674407370955161, which still gives the exact maximum; with digit 6 it is one less, so
    // the same value saturates. Once saturated, further digits leave it there, so the length of
    // the text does not matter.
    value = value > (kHugeLength - digit) / 10 ? kHugeLength : value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<std::string_view> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    // The view points into this request's own strings, so it must not outlive the request or a
    // change to its headers.
    if (equalsIgnoringCase(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::optional<std::string_view> ReceivedRequest::queryValue(std::string_view name) const {
  for (const auto& [n, v] : queryParameters) {
    if (n == name) return std::string_view(v);
  }
  return std::nullopt;
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie inside the text: for "%41" i is 0 and 2 < 3 holds, while the '%' of
    // "%4" is copied as it stands.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits, so decoded output is not looked at again: "%2541" becomes "%41",
        // not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(plusIsSpace && c == '+' ? ' ' : c);
  }
  // Checked only once everything is decoded, because one character may be spread over several
  // escapes: "%C3" is ill-formed alone, but "%C3%A9" is a valid pair of bytes.
  if (!isValidUtf8(out)) out = utf16ToUtf8Lossy(utf8ToUtf16Lossy(out));
  return out;
}

HttpFields decodeQuery(std::string_view query) {
  HttpFields fields;
  // Splitting comes before decoding, so an escaped separator stays part of its text: "a%3Db=1&c"
  // gives ("a=b", "1") and ("c", "").
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    fields.emplace_back(percentDecode(name, true), percentDecode(value, true));
  }
  return fields;
}

HttpRequestReader::HttpRequestReader(HttpLimits limits) : limits_(limits) {}

HttpRequestReader::Outcome HttpRequestReader::feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && phase_ != Phase::done) {
    if (phase_ == Phase::body) {
      // A body is skipped in bulk, since its bytes are not examined. endHead() enters this phase
      // only with bodyLeft_ above zero, so each pass makes progress; the outcome stays needMore
      // until the last body byte has arrived.
      std::size_t take = std::min(bodyLeft_, bytes.size() - i);
      bodyLeft_ -= take;
      i += take;
      if (bodyLeft_ == 0) {
        phase_ = Phase::done;
        outcome_ = Outcome::complete;
      }
      continue;
    }
    takeByte(bytes[i++]);
  }
  return outcome_;
}

// Every decision is taken at a byte, never at a chunk boundary, so that how
// the connection happens to split the request cannot change the outcome.
void HttpRequestReader::takeByte(char c) {
  // The CR is remembered in a member, so a CRLF split between two feed() calls still ends the
  // line. Neither byte reaches line_.
  if (sawCr_) {
    sawCr_ = false;
    if (c != '\n') return fail(400);
    return endLine();
  }
  if (c == '\r') {
    sawCr_ = true;
    return;
  }
  if (c == '\n') return fail(400);

  if (phase_ == Phase::requestLine) {
    // Also keeps raw UTF-8 out of the target: browsers percent-encode it.
    if (c != ' ' && (isControl(c) || static_cast<unsigned char>(c) >= 0x80)) return fail(400);
    // Tested before the byte is stored, so line_ cannot outgrow the limit: with 8192, byte 8192 is
    // taken and the next one gets 414.
    if (line_.size() >= limits_.maxRequestLine) return fail(414);
  } else {
    if (c != '\t' && isControl(c)) return fail(400);
    // Counts this byte but not yet the line's CRLF, which endHeaderLine() adds. It stops an
    // endless header line that never reaches its CRLF.
    if (headerBytes_ + line_.size() + 1 > limits_.maxHeaderBytes) return fail(431);
  }
  line_.push_back(c);
}

void HttpRequestReader::endLine() {
  if (phase_ == Phase::requestLine) {
    endRequestLine();
  } else {
    endHeaderLine();
  }
  // Must come after the handlers, which work on views into line_ and copy what they keep into
  // request_.
  line_.clear();
}

void HttpRequestReader::endRequestLine() {
  std::string_view line = line_;
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces are required. In "GET /a HTTP/1.1" they are at 3 and 6, so the target is
  // the two characters from 4. An empty first line has none and is refused here.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return fail(400);
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);

  if (!isToken(method)) return fail(400);
  // The shape is checked before the number, so "HTTP/2" is malformed and gets 400, while
  // "HTTP/2.0" is well-formed and goes on to the 505 below.
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !isDigit(version[5]) || version[6] != '.' ||
      !isDigit(version[7])) {
    return fail(400);
  }
  if (version != "HTTP/1.0" && version != "HTTP/1.1") return fail(505);
  if (target.empty() || target.front() != '/' || target.find('#') != std::string_view::npos) return fail(400);

  std::size_t question = target.find('?');
  request_.method = method;
  request_.target = target;
  request_.version = version;
  // The path is cut at the raw '?' before decoding, so "/a%3Fb?c" has the path "/a?b" and the
  // query "c". Without a '?', question is npos and substr takes the whole target.
  request_.path = percentDecode(target.substr(0, question), false);
  if (question != std::string_view::npos) {
    request_.query = target.substr(question + 1);
    request_.queryParameters = decodeQuery(request_.query);
  }
  phase_ = Phase::headerLine;
}

void HttpRequestReader::endHeaderLine() {
  if (line_.empty()) return endHead();
  // Now the CRLF counts too. With a limit of 16384 and 16380 bytes used, the line "a:b" passes
  // takeByte() at 16383 but makes 16385 here and is refused. Past this check headerBytes_ never
  // exceeds the limit.
  if (headerBytes_ + line_.size() + 2 > limits_.maxHeaderBytes) return fail(431);
  if (++headerLines_ > limits_.maxHeaderLines) return fail(431);
  headerBytes_ += line_.size() + 2;

  std::string_view line = line_;
  // A leading blank is obs-fold (or a blank before the first field); both
  // are refused rather than guessed at.
  if (isBlank(line.front())) return fail(400);
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return fail(400);
  std::string_view name = line.substr(0, colon);
  // This also refuses an empty name and a blank before the colon, as in "Host : x", because a
  // blank is not a token character.
  if (!isToken(name)) return fail(400);
  // Only the first colon separates, so "Host: localhost:8080" keeps its port in the value.
  request_.headers.emplace_back(name, trimBlanks(line.substr(colon + 1)));
}

void HttpRequestReader::endHead() {
  std::size_t hosts = 0;
  bool chunkedOrOther = false;
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : request_.headers) {
    if (equalsIgnoringCase(name, "Host")) {
      ++hosts;
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
      chunkedOrOther = true;
    } else if (equalsIgnoringCase(name, "Content-Length")) {
      // Repeated fields and comma lists are allowed only when they agree.
      std::string_view rest = value;
      for (;;) {
        std::size_t comma = rest.find(',');
        std::optional<std::uint64_t> element = parseLength(trimBlanks(rest.substr(0, comma)));
        // length carries over from earlier elements and earlier fields: "5, 5" reads as 5, "5, 6"
        // is refused, and so is "5," for its empty last element. fail() empties the headers this
        // loop is walking, so it has to return at once.
        if (!element || (length && *length != *element)) return fail(400);
        length = element;
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
      }
    }
  }
  bool http11 = request_.version == "HTTP/1.1";
  if (hosts > 1 || (http11 && hosts == 0)) return fail(400);
  // Both framings at once is the shape of request smuggling; HTTP/1.0 has no
  // transfer codings at all.
  if (chunkedOrOther && (length || !http11)) return fail(400);
  // Reached only for HTTP/1.1 without a Content-Length; the other combinations have already got
  // 400.
  if (chunkedOrOther) return fail(501);
  // Has to precede the cast to size_t below: the limit is itself a size_t, so a length that passes
  // cannot be truncated. A saturated length is refused here under the default limit.
  if (length && *length > limits_.maxIgnoredBody) return fail(413);

  bodyLeft_ = length ? static_cast<std::size_t>(*length) : 0;
  if (bodyLeft_ > 0) {
    phase_ = Phase::body;
  } else {
    phase_ = Phase::done;
    outcome_ = Outcome::complete;
  }
}

// Setting phase_ to done is what stops the loop in feed(), so the rest of the chunk is dropped.
// The half-read request is cleared, leaving request() empty after an error.
void HttpRequestReader::fail(int status) {
  phase_ = Phase::done;
  outcome_ = Outcome::error;
  errorStatus_ = status;
  line_.clear();
  request_ = {};
}

std::string_view httpReasonPhrase(int status) {
  static constexpr std::pair<int, std::string_view> kPhrases[] = {
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {503, "Service Unavailable"},
      {505, "HTTP Version Not Supported"},
  };
  // The views refer to string literals, so callers may keep them.
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return phrase;
  }
  return {};
}

std::string formatHttpResponse(const HttpResponse& response) {
  if (response.status < 200 || response.status > 599) {
    throw std::invalid_argument("HTTP status out of range: " + std::to_string(response.status));
  }
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " ";
  // A status without a phrase adds nothing, but the space before it stays: 299 gives "HTTP/1.1 299
  // " and then the CRLF.
  out += httpReasonPhrase(response.status);
  out += "\r\n";
  for (const auto& [name, value] : response.headers) {
    // Names and values are checked before the skip below, so a malformed Content-Length from a
    // handler throws even though it would have been left out.
    if (!isToken(name)) throw std::invalid_argument("bad HTTP header name: " + name);
    if (std::any_of(value.begin(), value.end(), [](char c) { return c != '\t' && isControl(c); })) {
      throw std::invalid_argument("bad HTTP header value for " + name);
    }
    if (equalsIgnoringCase(name, "Content-Length") || equalsIgnoringCase(name, "Connection") ||
        equalsIgnoringCase(name, "Transfer-Encoding")) {
      continue;
    }
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  // Counted in bytes from the body actually written, so the header and the body cannot disagree.
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += response.body;
  return out;
}

HttpResponse httpErrorResponse(int status) {
  // For 404 the body is "404 Not Found" and a newline, 14 bytes in all.
  std::string body = std::to_string(status) + " ";
  body += httpReasonPhrase(status);
  body += "\n";
  return HttpResponse{
      status, {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}}, std::move(body)};
}

}  // namespace sorvane
