#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "service/http_message.h"
#include "service/http_server.h"

namespace sorvane::service {

// One queued fault of the test control API.
struct Fault {
  std::string method;
  std::string path;
  int times = 1;
  // When set, this answer replaces the normal handling; otherwise the
  // request is handled normally and only the delivery is disturbed.
  std::optional<int> status;
  std::string body;
  std::string contentType;
  std::vector<Header> headers;
  Delivery delivery;
  bool invalidUtf8 = false;
  std::string redirectTo;
  // The body is padded with spaces to this many bytes.
  std::size_t padBodyTo = 0;
};

// Reads a fault from the JSON body of "test/faults"; the text is the reason
// it was refused.
std::variant<Fault, std::string> parseFault(const Json& body);

// Puts the fault's disturbance on an answer: its status, body and headers
// when it has a status or a redirect, and always its delivery.
void applyFault(const Fault& fault, HttpResponse& response);

// Makes a body ill-formed UTF-8: a 0xFF byte right after its first double
// quote (inside the first JSON string), or at its end when it has none.
std::string breakUtf8(std::string body);

class FaultQueue {
 public:
  void add(Fault fault);
  // Takes one use of the oldest fault matching the method and path.
  std::optional<Fault> take(std::string_view method, std::string_view path);
  void clear();

 private:
  std::mutex mutex_;
  std::deque<Fault> faults_;
};

// Request and connection counters of "test/stats".
class RequestStats {
 public:
  // Counts a request; its connection counts once since the last reset.
  void record(std::string_view path, ConnectionContext& connection);
  Json snapshot() const;
  void reset();

 private:
  mutable std::mutex mutex_;
  // Connections remember the generation they were last counted in, so a
  // reset makes every connection count afresh without a per-connection set.
  std::uint64_t generation_ = 1;
  std::uint64_t requests_ = 0;
  std::uint64_t connections_ = 0;
  std::map<std::string, std::uint64_t, std::less<>> byPath_;
};

}  // namespace sorvane::service
