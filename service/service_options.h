#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvane::service {

enum class SignInMode {
  // Development: the connect page signs the browser in at once.
  approve,
  // The connect page asks, with an Allow and a Deny button.
  confirm,
  // The connect page sends the browser back with "error=access_denied".
  deny,
};

struct ReleaseOptions {
  std::string version;
  std::filesystem::path file;
  std::string notes;
  // What api/v1/app/latest announces instead of the file's real size and
  // digest, so that clients can be shown a download that fails its checks.
  std::optional<std::uint64_t> announcedSize{};
  std::optional<std::string> announcedSha256{};
};

struct ServiceOptions {
  std::uint16_t port = 8765;
  // The web origin used in links; empty means http://127.0.0.1:<port>.
  std::string origin;
  bool testMode = false;
  SignInMode signIn = SignInMode::approve;
  std::chrono::seconds codeLifetime{120};
  std::string userName = "Sorvane Developer";
  std::string userEmail = "developer@example.com";
  std::size_t maxTextLength = 20000;
  std::string refusalMarker = "[[refuse]]";
  std::size_t maxBodyBytes = 1024 * 1024;
  std::string llmBaseUrl;
  std::string llmModel;
  // The name of the environment variable holding the endpoint's key.
  std::string llmKeyEnv = "SORVANE_LLM_KEY";
  std::optional<ReleaseOptions> release;
  bool quiet = false;
};

struct CommandLine {
  std::optional<ServiceOptions> options;
  bool help = false;
  // Why the command line was refused, when it was.
  std::string error;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads the arguments after the program name. The environment supplies
// SORVANE_LLM_BASE_URL and SORVANE_LLM_MODEL when the options do not.
CommandLine parseCommandLine(std::span<const std::string_view> args, const EnvironmentLookup& environment);

std::string usageText();

}  // namespace sorvane::service
