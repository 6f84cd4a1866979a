#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/state/app_settings.h"

namespace sorvane {

// The application a captured text came from, as the host names it.
class SourceApp {
 public:
  SourceApp(std::string name, std::string executable, std::optional<std::int64_t> windowId = std::nullopt)
      : name_(std::move(name)), executable_(std::move(executable)), windowId_(windowId) {}

  // Display name.
  const std::string& name() const { return name_; }
  // File name of the program, e.g. "notepad.exe".
  const std::string& executable() const { return executable_; }
  // The host's handle of the top-level window the text came from.
  std::optional<std::int64_t> windowId() const { return windowId_; }

  // The same application as an entry of the selected or excluded lists.
  TargetApp asTarget() const { return TargetApp(name_, executable_); }

  friend bool operator==(const SourceApp&, const SourceApp&) = default;

 private:
  std::string name_;
  std::string executable_;
  std::optional<std::int64_t> windowId_;
};

}  // namespace sorvane
