#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/binary_messenger.h"
#include "base/encodable_value.h"
#include "base/method_channel.h"
#include "base/standard_codec.h"

namespace sorvane {

// Takes one call of a channel whose calls carry secrets or private data and
// answers it through `result`, now or later on the loop (the sink may be
// moved into a task). Anything it needs from `call.arguments` after it
// returns must be copied: the arguments are wiped as soon as it returns.
using DeferredSensitiveHandler = std::function<void(MethodCall& call, std::unique_ptr<MethodResultSink> result)>;

// Installs `handler` for `channel` on `messenger` (an empty one removes it).
// The received bytes are wiped once decoded, and every string and number
// array of the decoded arguments once the handler has returned. A call that
// cannot be decoded is answered with the error "decode".
void setDeferredSensitiveHandler(BinaryMessenger& messenger, std::string_view channel,
                                 DeferredSensitiveHandler handler);

// Overwrites with zeros every string and array held by `value`, at any depth;
// map keys are names and are left alone.
void wipeEncodable(EncodableValue& value) noexcept;

}  // namespace sorvane
