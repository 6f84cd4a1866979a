/*
 * Takes a URI apart, checks each part against the characters allowed in it, and joins the parts
 * again on request. Parsing cuts the scheme off first, then the fragment and the query from the
 * end, then the authority, and what remains is the path; each cut shortens the text that the next
 * one searches. The first violation returns none, so a half-filled object never gets out.
 */
#include "app/services/uri.h"

#include <stdexcept>

namespace sorvane {

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of
// a well-formed percent escape.
bool isMadeOf(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both hex digits must lie inside the text: "%4" is refused because 0 + 2 reaches its size
      // of 2.
      if (i + 2 >= text.size()) return false;
      if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "[" IPv6 address or IPvFuture "]"; checking the address grammar itself is
// left to whoever connects to it.
bool isValidIpLiteral(std::string_view literal) {
  if (literal.size() < 3 || literal.front() != '[' || literal.back() != ']') return false;
  std::string_view inner = literal.substr(1, literal.size() - 2);
  // The colon is required, so "[::1]" passes and "[abc]" does not.
  return inner.find(':') != std::string_view::npos && isMadeOf(inner, ":");
}

}  // namespace

std::optional<Uri> Uri::parse(std::string_view text) {
  std::size_t colon = text.find(':');
  // Text without a scheme is refused here or by the loop below: in "a/b:c" the colon is found, but
  // the slash before it is no scheme character.
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
  for (char c : text.substr(0, colon)) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }

  Uri uri;
  uri.scheme_ = toLowerAscii(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  // The fragment goes first because it may contain "?": "a:b#c?d" has a fragment "c?d" and no
  // query.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    std::string_view fragment = rest.substr(hash + 1);
    if (!isMadeOf(fragment, ":@/?")) return std::nullopt;
    uri.fragment_ = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    std::string_view query = rest.substr(question + 1);
    if (!isMadeOf(query, ":@/?")) return std::nullopt;
    // An empty query is stored as present, so "a:b?" keeps its question mark in toString.
    uri.query_ = std::string(query);
    rest = rest.substr(0, question);
  }

  if (rest.starts_with("//")) {
    uri.hasAuthority_ = true;
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

    // The split is at the last "@", and the check below allows none before it, so "a@b@host" is
    // refused.
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userInfo = authority.substr(0, at);
      if (!isMadeOf(userInfo, ":")) return std::nullopt;
      uri.userInfo_ = std::string(userInfo);
      authority.remove_prefix(at + 1);
    }

    std::string_view host = authority;
    std::string_view port;
    bool hasPort = false;
    // A bracketed host contains colons itself, so the port is looked for only after the closing
    // bracket.
    if (authority.starts_with('[')) {
      std::size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        hasPort = true;
        port = after.substr(1);
      }
      if (!isValidIpLiteral(host)) return std::nullopt;
    } else {
      std::size_t portColon = authority.find(':');
      if (portColon != std::string_view::npos) {
        host = authority.substr(0, portColon);
        hasPort = true;
        port = authority.substr(portColon + 1);
      }
      if (!isMadeOf(host, "")) return std::nullopt;
    }
    // A colon with nothing after it is accepted and leaves the port unset.
    if (hasPort && !port.empty()) {
      // Five digits at most keep the sum below 100000, so it can't overflow before the range
      // check. Leading zeros are dropped: "00080" becomes 80.
      if (port.size() > 5) return std::nullopt;
      unsigned value = 0;
      for (char c : port) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      if (value > 65535) return std::nullopt;
      uri.port_ = static_cast<std::uint16_t>(value);
    }
    uri.host_ = toLowerAscii(host);
  }

  if (!isMadeOf(rest, ":@/")) return std::nullopt;
  uri.path_ = std::string(rest);
  return uri;
}

Uri Uri::withPath(std::string path) const {
  if (hasAuthority_ && !path.empty() && path.front() != '/') {
    throw std::invalid_argument("a URI with an authority needs an absolute path");
  }
  Uri copy = *this;
  copy.path_ = std::move(path);
  return copy;
}

std::string Uri::toString() const {
  std::string out = scheme_ + ":";
  if (hasAuthority_) {
    out += "//";
    if (userInfo_) out += *userInfo_ + "@";
    out += host_;
    if (port_) out += ":" + std::to_string(*port_);
  }
  out += path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

}  // namespace sorvane
