/*
 * Carries a sign-in from a one-time code to a session. issueCode() files a grant under a random
 * code, exchange() takes it out, checks it and adds a session, and the session methods then look
 * tokens up by digest. One mutex guards both maps; hashing and random generation happen outside
 * it.
 */
#include "service/accounts.h"

#include <algorithm>

#include "base/base64url.h"
#include "base/crypto.h"

namespace sorvane::service {

namespace {

// Pending codes are bounded so that a flood of connect requests cannot grow
// the map without end; the oldest go first.
constexpr std::size_t kMaxPendingCodes = 4096;

std::string digestOf(std::string_view token) { return toHex(Sha256::of(token)); }

// Visits each byte even after a mismatch, so the time taken does not show where the strings
// differ. Only a difference in length returns early.
bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string randomToken(std::size_t bytes) { return base64UrlEncode(secureRandom(bytes)); }

std::string challengeFor(std::string_view verifier) {
  Sha256Digest digest = Sha256::of(verifier);
  return base64UrlEncode(digest);
}

bool isWellFormedVerifier(std::string_view verifier) {
  if (verifier.size() < 43 || verifier.size() > 128) return false;
  return std::all_of(verifier.begin(), verifier.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
  });
}

// The caller must hold mutex_. A code expiring exactly at `now` counts as expired, as in
// exchange().
void AccountStore::dropExpiredCodes(Clock::time_point now) {
  std::erase_if(codes_, [now](const auto& entry) { return entry.second.expires <= now; });
}

std::string AccountStore::issueCode(CodeGrant grant) {
  std::string code = randomToken(32);
  std::lock_guard lock(mutex_);
  Clock::time_point now = Clock::now();
  dropExpiredCodes(now);
  // All codes live equally long, so the earliest expiry marks the oldest code. Removing one of
  // 4096 makes room for the new one.
  if (codes_.size() >= kMaxPendingCodes) {
    auto oldest = std::min_element(codes_.begin(), codes_.end(),
                                   [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; });
    codes_.erase(oldest);
  }
  codes_.emplace(code, PendingCode{std::move(grant), now + codeLifetime_});
  return code;
}

std::optional<SignIn> AccountStore::exchange(std::string_view code, std::string_view verifier,
                                             std::string_view deviceId, std::string_view deviceName) {
  std::optional<PendingCode> pending;
  {
    // Finding and erasing under one lock means that of two calls with the same code only one gets
    // the grant. The checks below then work on a local value without the lock.
    std::lock_guard lock(mutex_);
    auto it = codes_.find(code);
    if (it == codes_.end()) return std::nullopt;
    pending = std::move(it->second);
    codes_.erase(it);
  }
  // Expired codes are swept only when another is issued, so one can still be found here.
  if (pending->expires <= Clock::now()) return std::nullopt;
  if (!isWellFormedVerifier(verifier)) return std::nullopt;
  if (!constantTimeEquals(challengeFor(verifier), pending->grant.challenge)) return std::nullopt;
  if (deviceId != pending->grant.deviceId) return std::nullopt;

  Account account = pending->grant.user;
  account.deviceName = !deviceName.empty()                  ? std::string(deviceName)
                       : !pending->grant.deviceName.empty() ? pending->grant.deviceName
                                                            : "This computer";
  // signIn copies the account first, because the next line moves it away.
  SignIn signIn{randomToken(32), account};
  addSession(signIn.token, std::move(account));
  return signIn;
}

void AccountStore::addSession(std::string_view token, Account account) {
  std::string digest = digestOf(token);
  std::lock_guard lock(mutex_);
  sessions_.insert_or_assign(std::move(digest), std::move(account));
}

std::optional<Account> AccountStore::sessionFor(std::string_view token) const {
  std::string digest = digestOf(token);
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(digest);
  if (it == sessions_.end()) return std::nullopt;
  // Returned as a copy, so it stays valid after the lock is released.
  return it->second;
}

bool AccountStore::endSession(std::string_view token) {
  std::string digest = digestOf(token);
  std::lock_guard lock(mutex_);
  return sessions_.erase(digest) > 0;
}

std::size_t AccountStore::sessionCount() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace sorvane::service
