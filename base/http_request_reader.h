#pragma once

// HTTP/1.1 messages without sockets: the incremental request reader the
// loopback listener feeds, and the writer of its answers. Kept apart from the
// socket code so that it can be fuzzed on its own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvane {

// Ordered (name, value) pairs: header fields, query parameters.
using HttpFields = std::vector<std::pair<std::string, std::string>>;

// What one request may make the reader hold. Going over a limit ends the
// read at once with 414 (request line) or 431 (header section).
struct HttpLimits {
  // Bytes of the request line, its CRLF not counted.
  std::size_t maxRequestLine = 8 * 1024;
  // Bytes of all header lines with their CRLFs; the blank line that ends
  // the head is not counted.
  std::size_t maxHeaderBytes = 16 * 1024;
  std::size_t maxHeaderLines = 100;
  // A request may carry a Content-Length body up to this size; it is read
  // and thrown away so that closing the connection afterwards does not reset
  // it under the answer. A larger one is refused with 413.
  std::size_t maxIgnoredBody = 8 * 1024;
};

struct ReceivedRequest {
  std::string method;
  // As sent; always origin-form ("/path?query").
  std::string target;
  // The target's path, percent-decoded ('+' stays '+').
  std::string path;
  // The target's text after the first '?', undecoded.
  std::string query;
  // The query decoded as application/x-www-form-urlencoded, in order, with
  // repeated names kept.
  HttpFields queryParameters;
  // In order, names as sent, values without surrounding blanks.
  HttpFields headers;
  // "HTTP/1.0" or "HTTP/1.1".
  std::string version;

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
  // The first query parameter of that name (exact comparison).
  std::optional<std::string_view> queryValue(std::string_view name) const;

  friend bool operator==(const ReceivedRequest&, const ReceivedRequest&) = default;
};

// Reads one request head, byte by byte, whatever the pieces it arrives in.
//
// Deliberately strict, since the only client it serves is a browser:
// - lines end in CRLF; a bare LF or a CR not followed by LF is refused;
// - leading blank lines, obs-fold, a header line without ':' or with blanks
//   before it, NUL and other control characters (TAB allowed in values) are
//   refused;
// - the target must be origin-form ("/..."), printable ASCII without '#';
//   absolute-form, authority-form and "*" are refused;
// - only HTTP/1.0 and HTTP/1.1 (505 for other well-formed versions);
//   HTTP/1.1 needs exactly one Host header, HTTP/1.0 at most one;
// - Transfer-Encoding is refused (501; 400 alongside Content-Length or in
//   HTTP/1.0); a Content-Length body up to HttpLimits::maxIgnoredBody is
//   skipped, not kept.
// Bytes after the end of the request are ignored.
class HttpRequestReader {
 public:
  enum class Outcome { needMore, complete, error };

  explicit HttpRequestReader(HttpLimits limits = {});

  // Takes the next bytes of the connection. Once complete or error, later
  // calls change nothing and return the same outcome.
  Outcome feed(std::string_view bytes);

  Outcome outcome() const { return outcome_; }
  // The status to answer with: 400, 413, 414, 431, 501 or 505; 0 unless
  // the outcome is error.
  int errorStatus() const { return errorStatus_; }
  // Meaningful once the outcome is complete.
  const ReceivedRequest& request() const { return request_; }
  ReceivedRequest takeRequest() { return std::move(request_); }

 private:
  enum class Phase { requestLine, headerLine, body, done };

  void takeByte(char c);
  void endLine();
  void endRequestLine();
  void endHeaderLine();
  void endHead();
  void fail(int status);

  HttpLimits limits_;
  Outcome outcome_ = Outcome::needMore;
  int errorStatus_ = 0;
  Phase phase_ = Phase::requestLine;
  bool sawCr_ = false;
  std::string line_;
  std::size_t headerBytes_ = 0;
  std::size_t headerLines_ = 0;
  std::size_t bodyLeft_ = 0;
  ReceivedRequest request_;
};

// Percent-decodes `text`. A '%' not followed by two hex digits stays as it
// is, as browsers' URL parsers keep it; with `plusIsSpace`, '+' becomes a
// space. Ill-formed UTF-8 in the result becomes U+FFFD, so that the result
// is always valid UTF-8.
std::string percentDecode(std::string_view text, bool plusIsSpace);

// Splits a query at '&' into name=value pairs decoded with percentDecode
// (plus as space). Empty pieces are skipped; a piece without '=' has an empty
// value; only the first '=' separates.
HttpFields decodeQuery(std::string_view query);

struct HttpResponse {
  int status = 200;
  // Written in this order. The writer sets Content-Length and
  // "Connection: close" itself; handler values for them (and for
  // Transfer-Encoding) are left out.
  HttpFields headers;
  std::string body;
};

// The wire form: status line, headers, Content-Length, "Connection: close",
// blank line, body. Throws std::invalid_argument for a status outside
// 200..599, a header name that is not a token, or a value holding CR, LF or
// another control character, so that no answer can be split in two.
std::string formatHttpResponse(const HttpResponse& response);

// A short plain-text answer for a refused request or a failed handler.
HttpResponse httpErrorResponse(int status);

// The usual reason phrase; empty for statuses without one here.
std::string_view httpReasonPhrase(int status);

}  // namespace sorvane
