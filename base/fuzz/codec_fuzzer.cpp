// Feeds arbitrary bytes to every decoder of the codec. A message that
// decodes must encode again to something that decodes to an equal value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "base/standard_codec.h"

using namespace sorvane;

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "codec fuzzer: %s\n", what);
    std::abort();
  }
}

std::vector<std::vector<std::uint8_t>> seeds() {
  EncodableMap entry{{"id", "8f3a"},
                     {"createdAt", std::int64_t{1700000000000}},
                     {"score", 0.5},
                     {"tags", EncodableList{"a", true, nullptr}},
                     {"bytes", std::vector<std::uint8_t>{1, 2, 3}},
                     {"ints", std::vector<std::int32_t>{-1, 2}},
                     {"longs", std::vector<std::int64_t>{3}},
                     {"floats", std::vector<float>{1.5f}},
                     {"doubles", std::vector<double>{2.5, -0.0}}};
  return {
      encodeMessage(entry),
      encodeMessage(EncodableList{std::int32_t{7}, "x", EncodableList{EncodableMap{}}}),
      encodeMethodCall("protect", EncodableMap{{"data", std::vector<std::uint8_t>{0, 255}}}),
      encodeSuccessEnvelope(EncodableMap{{"ok", true}}),
      encodeErrorEnvelope("read_failed", "Could not read the stored secret.", "1168"),
  };
}

}  // namespace

// With SORVANE_FUZZ_SEED_DIR set, writes the seeds into that folder before
// libFuzzer reads its corpus.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("SORVANE_FUZZ_SEED_DIR")) {
    int n = 0;
    for (const std::vector<std::uint8_t>& seed : seeds()) {
      std::ofstream out(std::string(dir) + "/seed-" + std::to_string(n++), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);

  if (DecodeResult<EncodableValue> message = decodeMessage(input)) {
    std::vector<std::uint8_t> again = encodeMessage(*message);
    DecodeResult<EncodableValue> reread = decodeMessage(again);
    check(reread.ok(), "re-encoded message does not decode");
    check(*reread == *message, "re-encoded message decodes to another value");
    // Decoding normalises what a sender may vary (padding contents, long
    // size forms, repeated keys), so from here on the bytes are stable.
    check(encodeMessage(*reread) == again, "encoding is not stable");
  } else {
    check(!message.error().empty(), "refusal without a reason");
  }

  if (DecodeResult<MethodCall> call = decodeMethodCall(input)) {
    DecodeResult<MethodCall> reread = decodeMethodCall(encodeMethodCall(call->method, call->arguments));
    check(reread.ok() && reread->method == call->method && reread->arguments == call->arguments,
          "method call does not survive a round trip");
  }

  if (DecodeResult<MethodResult> result = decodeEnvelope(input)) {
    DecodeResult<MethodResult> reread = decodeEnvelope(encodeResultEnvelope(*result));
    check(reread.ok() && *reread == *result, "envelope does not survive a round trip");
  }
  return 0;
}
