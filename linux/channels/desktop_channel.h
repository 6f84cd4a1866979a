#pragma once

#include <functional>
#include <memory>

#include "base/binary_messenger.h"
#include "base/channels/desktop_channel_contract.h"
#include "base/write_chain.h"

namespace sorvane {

inline constexpr auto& kDesktopChannelName = desktop_channel::kName;

// The Linux host's end of "tolvik/desktop". It answers "setBackground" only:
// every other method gets the not-implemented reply, which the app reads as
// a host without that feature.
//
// "setBackground": `onRunInBackground` gets the "runInBackground" choice at
// once, on the loop; a present "startWithWindows" writes or removes the
// user's XDG autostart entry (startup_entry.h) on a worker, in call order,
// and the reply {ok: ...} follows when that is done. Loop thread only.
class DesktopChannel {
 public:
  using RunInBackgroundHandler = std::function<void(bool runInBackground)>;

  DesktopChannel(BinaryMessenger& messenger, RunInBackgroundHandler onRunInBackground);
  // Removes the handler. Startup-entry changes already asked for still land.
  ~DesktopChannel();
  DesktopChannel(const DesktopChannel&) = delete;
  DesktopChannel& operator=(const DesktopChannel&) = delete;

 private:
  BinaryMessenger& messenger_;
  RunInBackgroundHandler onRunInBackground_;
  std::unique_ptr<WriteChain> startupEntryWrites_;
};

}  // namespace sorvane
