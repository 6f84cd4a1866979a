#pragma once

#include <filesystem>
#include <span>
#include <string_view>

namespace sorvane::platform {

// Starts `program` with exactly `arguments` (after the program's own name)
// in `workingFolder`, detached from this process: no console, no inherited
// handles, nothing waited for. No shell is involved, so no argument is
// interpreted. True when the program was started. Blocking for the moment
// the system needs to create the process; any thread.
bool startDetached(const std::filesystem::path& program, std::span<const std::string_view> arguments,
                   const std::filesystem::path& workingFolder) noexcept;

// The system's folder for temporary files.
std::filesystem::path temporaryFolder();

}  // namespace sorvane::platform
