#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane::service {

struct Account {
  std::string name;
  std::string email;
  // The name under which the service knows the signed-in computer.
  std::string deviceName;
};

struct SignIn {
  std::string token;
  Account account;
};

// What the connect page learnt about one sign-in attempt.
struct CodeGrant {
  std::string challenge;
  std::string deviceId;
  std::string deviceName;
  Account user;
};

// One-time sign-in codes and the session tokens they are exchanged for.
// Thread-safe. Tokens are kept only as SHA-256 digests, so a lookup's timing
// says nothing about the tokens held.
class AccountStore {
 public:
  explicit AccountStore(std::chrono::seconds codeLifetime) : codeLifetime_(codeLifetime) {}

  // A fresh random code bound to the grant, valid once within the lifetime.
  std::string issueCode(CodeGrant grant);
  // The code is used up by this call whatever its outcome, so a verifier
  // cannot be guessed over several tries. None unless the code is known,
  // unexpired, the verifier's S256 digest equals the challenge and the
  // device matches.
  std::optional<SignIn> exchange(std::string_view code, std::string_view verifier, std::string_view deviceId,
                                 std::string_view deviceName);

  void addSession(std::string_view token, Account account);
  std::optional<Account> sessionFor(std::string_view token) const;
  // False when no such session existed.
  bool endSession(std::string_view token);
  std::size_t sessionCount() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct PendingCode {
    CodeGrant grant;
    Clock::time_point expires;
  };
  void dropExpiredCodes(Clock::time_point now);

  const std::chrono::seconds codeLifetime_;
  mutable std::mutex mutex_;
  std::map<std::string, PendingCode, std::less<>> codes_;
  std::map<std::string, Account, std::less<>> sessions_;
};

// randomToken(n): n secure random bytes as base64url without padding.
std::string randomToken(std::size_t bytes);
// base64url(SHA-256(verifier)) without padding, RFC 7636 S256.
std::string challengeFor(std::string_view verifier);
// RFC 7636: 43 to 128 characters of [A-Za-z0-9-._~].
bool isWellFormedVerifier(std::string_view verifier);

}  // namespace sorvane::service
