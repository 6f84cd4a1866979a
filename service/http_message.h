#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvane::service {

struct Header {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method;
  // The request target exactly as sent, e.g. "/app/connect?state=x".
  std::string target;
  // Percent-decoded path without its leading "/", e.g. "api/v1/me"; this is
  // the form routes and faults are keyed by.
  std::string path;
  // Raw text after "?", still encoded.
  std::string query;
  int minorVersion = 1;
  // Names in lower case, values trimmed of surrounding blanks.
  std::vector<Header> headers;
  std::string body;

  const std::string* header(std::string_view lowerName) const;
  bool wantsKeepAlive() const;
};

struct RequestHeadLimits {
  std::size_t maxRequestLine = 8 * 1024;
  std::size_t maxHeadBytes = 32 * 1024;
  std::size_t maxHeaderCount = 100;
};

struct RequestHead {
  HttpRequest request;
  std::size_t contentLength = 0;
  bool expectContinue = false;
};

// A request that cannot be served: the status to answer with before closing.
struct HeadError {
  int status = 400;
  std::string message;
};

// Parses everything up to and including the blank line that ends the head.
// `head` must end with "\r\n\r\n". Never throws on malformed input.
std::pair<std::optional<RequestHead>, HeadError> parseRequestHead(std::string_view head,
                                                                  const RequestHeadLimits& limits = {});

// How a test slows down or breaks the sending of one answer.
struct Delivery {
  std::chrono::milliseconds headDelay{0};
  // Sends the first half of the body, waits this long, then the rest.
  std::chrono::milliseconds stallAfterHalf{0};
  // Announces the whole length, sends half of the body and closes.
  bool cutAfterHalf = false;
  // Closes the connection without answering at all, after the request was
  // read and handled.
  bool dropWithoutAnswer = false;
};

struct HttpResponse {
  int status = 200;
  std::vector<Header> headers;
  // Shared so that a large download is not copied per answer.
  std::shared_ptr<const std::string> body;
  bool closeConnection = false;
  Delivery delivery;

  HttpResponse& setHeader(std::string name, std::string value);
  HttpResponse& setBody(std::string bytes, std::string contentType);
  const std::string* header(std::string_view name) const;  // case-insensitive
  std::size_t bodySize() const { return body ? body->size() : 0; }
};

// Statuses that never carry a body or a Content-Length.
bool statusHasNoBody(int status);
std::string_view reasonPhrase(int status);
// The status line and headers, ending with the blank line. Adds
// Content-Length (when the status allows a body) and "Connection: close".
std::string serializeHead(const HttpResponse& response, bool closeConnection);

// Percent-decoding; with `plusIsSpace` also "+" as a space (query and form
// encoding). None on a malformed escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);
// Encodes every byte outside the URI unreserved set.
std::string percentEncode(std::string_view text);

using QueryParams = std::vector<std::pair<std::string, std::string>>;
// Splits "a=1&b=2" (also form bodies). None when an escape is malformed or a
// name or value is not valid UTF-8.
std::optional<QueryParams> parseQuery(std::string_view query);
const std::string* findParam(const QueryParams& params, std::string_view name);

std::string toLowerAscii(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string_view trimBlanks(std::string_view text);

}  // namespace sorvane::service
