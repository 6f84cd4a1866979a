#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/write_request.h"

namespace sorvane::service {

// Either a text or, for `reply`, the list of replies.
struct WriteAnswer {
  std::optional<std::string> result;
  std::vector<std::string> replies;
};

// The writer behind the service could not produce a suggestion (the
// chat-completions endpoint failed or answered nonsense).
class WriterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Produces the suggestion for one checked request. Called concurrently from
// connection threads.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual WriteAnswer write(const WriteRequest& request) = 0;
  // One line for the dashboard and the start-up log.
  virtual std::string describe() const = 0;
};

}  // namespace sorvane::service
