#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/services/uri.h"

namespace sorvane {

inline constexpr std::string_view appVersion = "1.2.0";

// "Windows" or "Linux": the edition this build is.
std::string_view platformName();

// "Sorvane-" + platform name + "/" + appVersion.
std::string userAgent();

// The service's web origin with a path that ends in "/", so that service
// paths such as "api/v1/me" resolve directly under it.
const Uri& sorvaneServer();

// `origin` parsed and normalised as sorvaneServer() is; none when it is not
// an absolute URI.
std::optional<Uri> serverBaseFrom(std::string_view origin);

// Downloads are only trusted over HTTPS, or plain HTTP to this machine.
bool isAllowedServer(const Uri& uri);

// The machine's host name, trimmed; a generic name for the platform when the
// system gives none.
std::string deviceName();

// The operating system's version text, without double quotes, trimmed and
// at most 100 characters long.
std::string osDescription();

// The rules of deviceName() and osDescription() applied to raw system text.
std::string cleanDeviceName(std::string_view hostName, std::string_view fallback);
std::string cleanOsDescription(std::string_view versionText);

namespace platform {
// Supplied by the file of the operating system the build targets.
std::string_view fallbackDeviceName();
std::string hostName();
std::string osVersionText();
}  // namespace platform

}  // namespace sorvane
