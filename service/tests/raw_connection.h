#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "service/unique_fd.h"

namespace sorvane::service::testing {

// A plain TCP connection to 127.0.0.1, for requests no HTTP library would
// send.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);

  void send(std::string_view bytes);
  // Reads until the peer closes (or `limit` bytes, or the guard time ends).
  std::string readAll(std::size_t limit = 64 * 1024 * 1024);
  // Reads until `marker` has arrived; everything read so far.
  std::string readUntil(std::string_view marker);
  // True when the peer has closed: a read gives end of stream.
  bool peerClosed();

 private:
  UniqueFd fd_;
  std::string pending_;
};

}  // namespace sorvane::service::testing
