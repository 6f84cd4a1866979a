/*
 * Builds the texts by which the app identifies itself and the base address of its service. The
 * text rules work on plain input, and the platform functions feed them the raw system values.
 */
#include "app/services/app_info.h"

#include <stdexcept>

#include "app/services/unicode_text.h"

namespace sorvane {

namespace {
constexpr std::size_t kMaxOsDescriptionUnits = 100;
}

std::string userAgent() { return "Sorvane-" + std::string(platformName()) + "/" + std::string(appVersion); }

std::optional<Uri> serverBaseFrom(std::string_view origin) {
  std::optional<Uri> uri = Uri::parse(origin);
  if (!uri) return std::nullopt;
  std::string path = uri->path();
  if (!path.ends_with('/')) path += '/';
  if (uri->hasAuthority() && !path.starts_with('/')) path.insert(path.begin(), '/');
  return uri->withPath(std::move(path));
}

const Uri& sorvaneServer() {
  // Parsed once, on the first call; a bad build setting throws there instead of yielding an
  // unusable address.
  static const Uri server = [] {
    std::optional<Uri> uri = serverBaseFrom(SORVANE_SERVER_ORIGIN);
    if (!uri) throw std::logic_error("SORVANE_SERVER_ORIGIN is not an absolute URI");
    return *std::move(uri);
  }();
  return server;
}

bool isAllowedServer(const Uri& uri) {
  if (uri.scheme() == "https") return true;
  return uri.scheme() == "http" && (uri.host() == "127.0.0.1" || uri.host() == "localhost");
}

std::string cleanDeviceName(std::string_view hostName, std::string_view fallback) {
  std::string_view trimmed = trimWhitespace(hostName);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

std::string cleanOsDescription(std::string_view versionText) {
  std::string unquoted;
  unquoted.reserve(versionText.size());
  for (char c : versionText) {
    // Quotes go before trimming, so that spaces just inside them are trimmed too.
    if (c != '"') unquoted += c;
  }
  // Trimming comes before the cut, so leading blanks do not use up any of the 100 UTF-16 units.
  return std::string(truncateToUtf16Units(trimWhitespace(unquoted), kMaxOsDescriptionUnits));
}

std::string deviceName() { return cleanDeviceName(platform::hostName(), platform::fallbackDeviceName()); }

std::string osDescription() { return cleanOsDescription(platform::osVersionText()); }

}  // namespace sorvane
