#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

// An absolute URI split into its parts. Only strict RFC 3986 text is
// accepted: characters outside the URI alphabet (spaces, quotes, control
// characters, non-ASCII) must arrive percent-encoded, so a parsed URI can be
// handed to another program as one plain argument. Scheme and host are kept
// in lower case; the other parts exactly as given.
class Uri {
 public:
  static std::optional<Uri> parse(std::string_view text);

  const std::string& scheme() const { return scheme_; }
  bool hasAuthority() const { return hasAuthority_; }
  const std::optional<std::string>& userInfo() const { return userInfo_; }
  // IPv6 literals keep their brackets.
  const std::string& host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // `path` must start with "/" when the URI has an authority.
  Uri withPath(std::string path) const;

  std::string toString() const;

  friend bool operator==(const Uri&, const Uri&) = default;

 private:
  Uri() = default;

  std::string scheme_;
  bool hasAuthority_ = false;
  std::optional<std::string> userInfo_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace sorvane
