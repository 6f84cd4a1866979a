/*
 * Turns each protect or unprotect into one method-channel call plus a small state object that the
 * reply callback and the waiting coroutine share. sendCall encodes the data and wipes its own
 * copy, settle stores the answered bytes or picks the exception, and the coroutine reads the reply
 * only after the completer has succeeded.
 */
#include "app/services/data_protector.h"

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "app/services/history_store.h"
#include "base/channels/protect_channel_contract.h"
#include "base/method_channel.h"

namespace sorvane {

namespace {

// Looks at the value itself and does not descend into maps or lists, so sendCall has to pass the
// entry that holds the bytes and not the whole argument map.
void wipeContent(EncodableValue& value) {
  if (auto* bytes = value.getIf<std::vector<std::uint8_t>>()) {
    wipe(*bytes);
  } else if (auto* text = value.getIf<std::string>()) {
    wipe(*text);
  }
}

// The state of one call, shared with its reply callback.
struct PendingCall {
  std::string method;
  // Only the pointer is kept, so the text must outlive the reply.
  const char* refusedMessage;
  Completer<void> done;
  SecureBuffer reply;

  PendingCall(std::string_view m, const char* refused) : method(m), refusedMessage(refused) {}

  void settle(MethodResult result) {
    switch (result.kind()) {
      case MethodResult::Kind::success: {
        EncodableValue value = result.takeValue();
        if (auto* bytes = value.getIf<std::vector<std::uint8_t>>()) {
          // The bytes are copied into the SecureBuffer and the plain vector is wiped before the
          // completer fires, so a resumed waiter finds the reply in place.
          reply = SecureBuffer(std::span<const std::uint8_t>(*bytes));
          wipe(*bytes);
          done.complete();
        } else if (value.isNull()) {
          done.completeError(std::make_exception_ptr(HistoryStoreException(kHistoryNoDataMessage)));
        } else {
          wipeContent(value);
          done.completeError(std::make_exception_ptr(std::runtime_error("the host answered \"" + method + "\" on " +
                                                                        kProtectChannel + " with no byte array")));
        }
        return;
      }
      case MethodResult::Kind::error:
        done.completeError(std::make_exception_ptr(HistoryStoreException(refusedMessage)));
        return;
      case MethodResult::Kind::notImplemented:
        done.completeError(std::make_exception_ptr(HistoryStoreException(kHistoryProtectUnavailableMessage)));
        return;
    }
  }
};

// Not a coroutine: `data` is only read before this returns, and the copy in
// the arguments is wiped as soon as the call has been encoded.
std::shared_ptr<PendingCall> sendCall(BinaryMessenger& messenger, std::string_view method,
                                      std::span<const std::uint8_t> data, const char* refusedMessage) {
  auto pending = std::make_shared<PendingCall>(method, refusedMessage);
  EncodableValue arguments{EncodableMap{}};
  // A reference into the map, so that the wipe below reaches the same bytes the arguments hold and
  // not a copy of them.
  EncodableValue& slot = (*arguments.asMap())[EncodableValue(protect_channel::kData)];
  slot = EncodableValue(std::vector<std::uint8_t>(data.begin(), data.end()));
  MethodChannel(kProtectChannel, messenger).invokeMethod(method, arguments, [pending](MethodResult result) {
    pending->settle(std::move(result));
  });
  wipeContent(slot);
  return pending;
}

}  // namespace

Task<std::vector<std::uint8_t>> PlatformDataProtector::protect(SecureBuffer plain) {
  std::shared_ptr<PendingCall> call =
      sendCall(messenger_, protect_channel::kProtect, plain.bytes(), kHistoryProtectFailedMessage);
  // The call is encoded by now, so the plain bytes need not stay in the coroutine's frame while
  // the host works.
  plain.clear();
  Completer<void>::Future done = call->done.future();
  co_await done;
  std::span<const std::uint8_t> blob = call->reply.bytes();
  co_return std::vector<std::uint8_t>(blob.begin(), blob.end());
}

Task<SecureBuffer> PlatformDataProtector::unprotect(std::vector<std::uint8_t> blob) {
  std::shared_ptr<PendingCall> call =
      sendCall(messenger_, protect_channel::kUnprotect, blob, kHistoryUnprotectFailedMessage);
  Completer<void>::Future done = call->done.future();
  co_await done;
  // Moved out, so the decrypted bytes stay in a SecureBuffer all the way to the caller.
  co_return std::move(call->reply);
}

}  // namespace sorvane
