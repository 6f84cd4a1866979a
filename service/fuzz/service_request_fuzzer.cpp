// Feeds arbitrary bytes to the decoders of outside input: the request head,
// query strings and write bodies (and what passes, to the offline writer).
// Each must refuse or accept without crashing, and what it accepts must hold
// together.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf.h"
#include "service/http_message.h"
#include "service/offline_writer.h"
#include "service/write_request.h"

using namespace sorvane::service;

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "service request fuzzer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string head(input);
  head += "\r\n\r\n";
  auto [parsed, error] = parseRequestHead(head);
  if (parsed) {
    const HttpRequest& request = parsed->request;
    check(!request.method.empty(), "accepted an empty method");
    check(request.target.starts_with('/'), "accepted a target outside the origin form");
    check(request.path.find('\0') == std::string::npos, "accepted a NUL in the path");
    for (const Header& h : request.headers) {
      check(h.value.find_first_of("\r\n") == std::string::npos, "accepted a line break in a header value");
    }
  } else {
    check(error.status >= 400 && error.status < 600, "refused without an error status");
  }

  if (auto params = parseQuery(input)) {
    for (const auto& [name, value] : *params) {
      check(sorvane::isValidUtf8(name) && sorvane::isValidUtf8(value), "accepted ill-formed UTF-8 in a query");
      check(parseQuery(percentEncode(name) + "=" + percentEncode(value)) == QueryParams{{name, value}},
            "an encoded parameter does not decode to itself");
    }
  }

  WriteLimits limits;
  limits.refusalMarker = "[[refuse]]";
  auto write = parseWriteRequest(input, limits);
  if (const WriteRequest* request = std::get_if<WriteRequest>(&write)) {
    check(sorvane::isValidUtf8(input), "accepted a body that is not UTF-8");
    check(sorvane::utf16Length(request->text) <= limits.maxTextLength, "accepted an over-long text");
    check(request->draft.has_value() == request->change.has_value(), "accepted a draft without a change");
    // Whatever passes the checks reaches the offline writer, whose answer
    // goes out as JSON text and so must stay valid UTF-8.
    sorvane::service::OfflineWriter writer;
    WriteAnswer answer = writer.write(*request);
    if (answer.result) check(sorvane::isValidUtf8(*answer.result), "the offline writer broke UTF-8");
    for (const std::string& reply : answer.replies) check(sorvane::isValidUtf8(reply), "a reply broke UTF-8");
  }
  return 0;
}
