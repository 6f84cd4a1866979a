/*
 * Answers the desktop channel's one method, which carries two independent settings: whether to run
 * in the background and whether to have a startup entry. The first goes straight to the callback;
 * the second is queued on startupEntryWrites_ and answered by a coroutine once the write is done.
 */
#include "linux/channels/desktop_channel.h"

#include <memory>
#include <utility>

#include "base/channels/desktop_channel_contract.h"
#include "base/method_channel.h"
#include "base/task.h"
#include "linux/session/startup_entry.h"

namespace sorvane {

namespace {

EncodableValue okReply(bool ok) {
  EncodableMap reply;
  reply.emplace(EncodableValue(desktop_channel::kOk), EncodableValue(ok));
  return EncodableValue(std::move(reply));
}

Task<void> answerSetBackground(WriteChain& writes, bool enable, std::unique_ptr<MethodResultSink> result) {
  // Shared because the queued write sets the flag and the coroutine reads it after the wait.
  auto done = std::make_shared<bool>(false);
  auto write = [enable, done] { *done = setStartWithWindows(enable); };
  Task<void> written = writes.enqueue(std::move(write));
  co_await written;
  result->success(okReply(*done));
}

}  // namespace

DesktopChannel::DesktopChannel(BinaryMessenger& messenger, RunInBackgroundHandler onRunInBackground)
    : messenger_(messenger),
      onRunInBackground_(std::move(onRunInBackground)),
      startupEntryWrites_(std::make_unique<WriteChain>(EventLoop::current())) {
  MethodChannel(kDesktopChannelName, messenger_)
      .setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
        if (call.method != desktop_channel::kSetBackground) {
          result->notImplemented();
          return;
        }
        const EncodableValue* arguments = call.arguments.asMap() ? &call.arguments : nullptr;
        const EncodableValue* run = arguments ? arguments->find(desktop_channel::kRunInBackground) : nullptr;
        // Only an explicit boolean false turns this off; a missing or non-boolean value counts as
        // true.
        bool runInBackground = !(run && run->asBool() == false);
        if (onRunInBackground_) onRunInBackground_(runInBackground);

        const EncodableValue* start = arguments ? arguments->find(desktop_channel::kStartWithWindows) : nullptr;
        // With no startup value the entry is left alone and the call succeeds at once.
        if (!start) {
          result->success(okReply(true));
          return;
        }
        // Anything but the boolean true removes the entry.
        bool enable = start->asBool() == true;
        spawn(answerSetBackground(*startupEntryWrites_, enable, std::move(result)));
      });
}

// The handler captures `this`, so it must be removed before the object goes.
DesktopChannel::~DesktopChannel() { MethodChannel(kDesktopChannelName, messenger_).setMethodCallHandler(nullptr); }

}  // namespace sorvane
