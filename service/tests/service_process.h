#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/temp_dir.h"

namespace sorvane::service::testing {

// The real sorvane-service binary, started with "--port 0" and the given
// arguments; the constructor returns once it has printed its listening line.
class ServiceProcess {
 public:
  // `environment` entries ("NAME=value") are added to the test's own.
  explicit ServiceProcess(std::vector<std::string> args = {"--test-mode"}, std::vector<std::string> environment = {});
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  ~ServiceProcess();

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string origin() const;
  // origin() + "/" + path
  std::string url(std::string_view path) const;

  // Sends SIGTERM and waits; the exit code, or 128 + signal when killed.
  // Left to the destructor, anything but 0 fails the test.
  int stop();
  // Everything the service wrote to its standard error so far.
  std::string errorOutput() const;

 private:
  testing_support::TempDir dir_;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::uint16_t port_ = 0;
};

struct ExitResult {
  int status = -1;
  std::string output;
  std::string errorOutput;
};

// Runs the binary to its end (for command lines it must refuse).
ExitResult runServiceToExit(std::vector<std::string> args);

}  // namespace sorvane::service::testing
