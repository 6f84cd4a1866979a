#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/binary_messenger.h"
#include "base/encodable_value.h"
#include "base/method_channel.h"
#include "base/standard_codec.h"

namespace sorvane {

// Answers one call of a channel whose calls carry secrets or private data.
// It must answer through `result` before it returns; a call left unanswered
// gets the not-implemented reply.
using SensitiveCallHandler = std::function<void(MethodCall& call, MethodResultSink& result)>;

// Installs `handler` for `channel` on `messenger` (an empty one removes it).
// Unlike a plain method channel, the host keeps no copy of a call: the
// received bytes are wiped once decoded, and every string and number array
// in the decoded arguments is wiped once the handler has returned. A call
// that cannot be decoded is answered with the error "decode".
void setSensitiveCallHandler(BinaryMessenger& messenger, std::string_view channel, SensitiveCallHandler handler);

// The same for a handler that may answer later on the loop (the sink may be
// moved into a task). Anything it needs from `call.arguments` after it
// returns must be copied: the arguments are wiped as soon as it returns.
using DeferredSensitiveHandler = std::function<void(MethodCall& call, std::unique_ptr<MethodResultSink> result)>;
void setDeferredSensitiveHandler(BinaryMessenger& messenger, std::string_view channel,
                                 DeferredSensitiveHandler handler);

// Overwrites with zeros every string and array held by `value`, at any depth;
// map keys are names and are left alone.
void wipeValue(EncodableValue& value) noexcept;

}  // namespace sorvane
