/*
 * Encrypts or decrypts a byte array with DPAPI in a single handler, which differs between the two
 * directions only in the Windows call and the error code. Both directions pass the same entropy,
 * without which a protected blob would not open again. The result is copied out of the memory
 * DPAPI allocated, and both copies are wiped.
 */
#include "host/channels/protect_channel.h"

#include <windows.h>
// Needs the types windows.h declares.
#include <wincrypt.h>

#include <string>
#include <vector>

#include "base/channels/protect_channel_contract.h"
#include "base/secure_buffer.h"
#include "base/sensitive_call.h"
#include "base/win32_handles.h"

namespace sorvane {

namespace {

constexpr char kProcessFailed[] = "Windows couldn't process the data.";

void handle(MethodCall& call, MethodResultSink& result) {
  bool protect = call.method == protect_channel::kProtect;
  if (!protect && call.method != protect_channel::kUnprotect) {
    result.notImplemented();
    return;
  }
  const EncodableValue* data = call.arguments.asMap() ? call.arguments.find(protect_channel::kData) : nullptr;
  const std::vector<std::uint8_t>* input = data ? data->asBytes() : nullptr;
  // Exactly 67,108,864 bytes still pass. The cap also keeps the size within the DWORD that
  // DATA_BLOB holds.
  if (!input || input->size() > kMaxProtectBytes) {
    result.error("bad_args", std::string("data is required"));
    return;
  }

  // An empty array still needs a valid pointer for DPAPI.
  static BYTE nothing = 0;
  DATA_BLOB in{static_cast<DWORD>(input->size()), input->empty() ? &nothing : const_cast<BYTE*>(input->data())};
  DATA_BLOB entropy{static_cast<DWORD>(kProtectEntropy.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(kProtectEntropy.data()))};
  DATA_BLOB out{};
  // CRYPTPROTECT_UI_FORBIDDEN makes DPAPI fail rather than show a prompt, which would hold up the
  // thread waiting for the answer.
  BOOL done = protect ? ::CryptProtectData(&in, kProtectDescription, &entropy, nullptr, nullptr,
                                           CRYPTPROTECT_UI_FORBIDDEN, &out)
                      : ::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!done) {
    DWORD error = ::GetLastError();
    result.error(protect ? "protect_failed" : "unprotect_failed", std::string(kProcessFailed),
                 EncodableValue(std::to_string(error)));
    return;
  }

  // DPAPI allocates the output with LocalAlloc and leaves freeing it to the caller. Ownership is
  // taken before the vector is built, so the memory is released even if that allocation throws.
  win::UniqueLocalMemory outMemory(out.pbData);
  EncodableValue output{std::vector<std::uint8_t>(out.pbData, out.pbData + out.cbData)};
  // Wiped while the memory is still owned; after the reset the pointer is no longer valid.
  secureWipe(out.pbData, out.cbData);
  outMemory.reset();
  result.success(output);
  wipeValue(output);
}

}  // namespace

ProtectChannel::ProtectChannel(BinaryMessenger& messenger) : messenger_(messenger) {
  setSensitiveCallHandler(messenger_, kProtectChannelName, handle);
}

ProtectChannel::~ProtectChannel() { setSensitiveCallHandler(messenger_, kProtectChannelName, nullptr); }

}  // namespace sorvane
