#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace sorvane {

// Cancellation handle of one service request, owned by the caller. The HTTP
// client sets `request` (its abort hook) while a transfer is in flight.
// Loop thread only.
class CancelToken {
 public:
  bool cancelled() const { return cancelled_; }
  bool hasRequest() const { return static_cast<bool>(abort_); }

  // Sets `cancelled` and aborts the request in flight at once. Repeating it
  // is harmless.
  void cancel() {
    cancelled_ = true;
    if (auto abort = std::exchange(abort_, {})) abort();
  }

  void setRequest(std::function<void()> abort) { abort_ = std::move(abort); }
  void clearRequest() { abort_ = {}; }

 private:
  bool cancelled_ = false;
  std::function<void()> abort_;
};

}  // namespace sorvane
