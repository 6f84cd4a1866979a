#pragma once

// Where the Linux host's session and channel pieces plug into the program.
// The program calls these two functions; a build without those pieces links
// host_integration_none.cpp, so the program runs the module with no host
// channels and no single-instance protection.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/event_loop.h"

namespace sorvane {

class MainWindow;

// Held by the main process until its loop has ended.
class InstanceClaim {
 public:
  InstanceClaim() = default;
  InstanceClaim(const InstanceClaim&) = delete;
  InstanceClaim& operator=(const InstanceClaim&) = delete;
  virtual ~InstanceClaim() = default;
};

// Claims this session's main instance before any window exists. None when
// another main process runs: it has been asked for its window unless
// `background`, and this process ends with 0. `onWake` runs on the loop
// each time a later start asks for the window.
std::unique_ptr<InstanceClaim> claimMainInstance(bool background, std::function<void()> onWake);

// What the channel handlers are given. The window offers the host's
// messenger and the calls the desktop channel makes (setRunInBackground,
// requestQuit, bringToFront, openSettings).
struct HostIntegrationContext {
  EventLoop& loop;
  MainWindow& window;
  const std::vector<std::string>& arguments;
};

// Installs the host's channel handlers on the window's messenger, before
// the module's first message. The result is destroyed before the window.
class HostIntegration {
 public:
  HostIntegration() = default;
  HostIntegration(const HostIntegration&) = delete;
  HostIntegration& operator=(const HostIntegration&) = delete;
  virtual ~HostIntegration() = default;
};
std::unique_ptr<HostIntegration> installHostIntegration(HostIntegrationContext& context);

}  // namespace sorvane
