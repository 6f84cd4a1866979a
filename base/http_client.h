#pragma once

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/event_loop.h"
#include "base/task.h"

namespace sorvane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  // Absolute http or https URL in ASCII, already percent-encoded; it is sent
  // exactly as given.
  std::string url;
  HttpHeaders headers;
  std::string body;
  // true leaves redirects to the library: libcurl follows up to
  // HttpClient::kMaxRedirects, WinHTTP applies its default policy. Downloads
  // pass false and get the 3xx head as the server sent it.
  bool followRedirects = true;
};

struct HttpResponseHead {
  int status = 0;
  // In the order received, names as the server spelled them.
  HttpHeaders headers;

  // The first header of that name, compared case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
  // Content-Length when present and a plain decimal number.
  std::optional<std::uint64_t> contentLength() const;
};

enum class HttpErrorKind {
  timeout,   // a stage limit given to head(), nextChunk() or readBody() ran out
  connect,   // no connection: refused, reset, DNS, TLS, the connection timeout
  protocol,  // malformed HTTP, redirect errors, a body shorter than announced
  aborted,   // abort() was called or the client was destroyed
  tooLarge,  // the body is longer than the bound given to readBody()
  other,     // a request that cannot be sent, or an unexpected local failure
};

class HttpError : public std::runtime_error {
 public:
  HttpError(HttpErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  HttpErrorKind kind() const { return kind_; }

 private:
  HttpErrorKind kind_;
};

// Whether the transports may send `method` on a kept-alive connection. A
// connection found dead after the request went out makes HTTP libraries
// send the request again on a new one, and a server that had already acted
// on it would act twice (a single-use sign-in code spent, a text written
// twice). So every method but the safe ones goes out on a new connection,
// where no library repeats it.
inline bool mayReuseConnection(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

// Why `request` must not be sent as it stands (a method or header that would
// break the request line or inject headers, a URL that is not absolute
// printable ASCII http(s)), or none when it is sound.
std::optional<std::string> findRequestProblem(const HttpRequest& request);

// One request in flight. Created by HttpClient::open(), which has already
// started it; the OS transport connects, sends and receives in the background
// and hands what arrives to the loop, where this object keeps it until asked.
//
// Loop thread only. Every wait takes its own limit on the loop's timers; when
// a limit runs out the wait fails with HttpError(timeout) and the transfer is
// aborted. Several coroutines may wait at once.
//
// The body is buffered up to a bound (kBufferedBodyLimit); beyond it the
// transport stops reading from the socket until the app takes data, so a
// download that the app reads slowly does not pile up in memory.
class HttpTransfer : public std::enable_shared_from_this<HttpTransfer> {
 public:
  static constexpr std::size_t kBufferedBodyLimit = 1024 * 1024;

  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;
  virtual ~HttpTransfer() = default;

  // The status and headers of the final response (after any followed
  // redirect), once they have arrived.
  Task<HttpResponseHead> head(Millis limit);
  // Everything of the body received since the last call, or none at its end.
  // `limit` bounds the wait for this one piece, so it detects a stalled body.
  Task<std::optional<std::string>> nextChunk(Millis limit);
  // The rest of the body, all of it within `limit`. A body longer than
  // `maxBytes` aborts the transfer and fails with HttpError(tooLarge).
  Task<std::string> readBody(Millis limit, std::size_t maxBytes = SIZE_MAX);

  // Stops the transfer at any moment, also after it ended: waits in progress
  // and every later wait fail with HttpError(aborted). Repeating it, or
  // aborting after a limit ran out, changes nothing.
  void abort();

 protected:
  // `method` tells whether a response may carry a body at all (HEAD).
  HttpTransfer(EventLoop& loop, std::string_view method);

  // Called by the OS transport on the loop thread in arrival order: one
  // head, any number of data pieces, then either the end or a failure.
  // Events after the transfer was settled are ignored.
  void deliverHead(HttpResponseHead head);
  void deliverData(std::string data);
  void deliverEnd();
  void deliverFailure(HttpError error);
  // Ends the transfer from the loop side: abort(), a limit, the client's end.
  void stop(HttpError reason);
  // Whether the transport is done with it: ended, failed or stopped.
  bool settled() const { return stopped_ || ended_ || failure_.has_value(); }

  // Drops the OS request at once; nothing of it is delivered any more. This
  // class calls it at most once, and only before the end was delivered.
  virtual void cancelIo() noexcept = 0;
  // The app took `bytes` of buffered body: the transport may read further.
  virtual void bodyConsumed(std::size_t bytes) = 0;

 private:
  struct Waiter {
    std::coroutine_handle<> handle;
    EventLoop::TimerId timer = 0;
    bool timedOut = false;
  };

  // Suspends until some event arrives or `deadline` passes; resumes with
  // false in the latter case.
  class Change {
   public:
    Change(HttpTransfer& transfer, Clock::time_point deadline) : transfer_(transfer), deadline_(deadline) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept { return !waiter_.timedOut; }

   private:
    HttpTransfer& transfer_;
    Clock::time_point deadline_;
    Waiter waiter_;
  };

  bool waitingForBody() const { return !stopped_ && body_.empty() && !ended_ && !failure_; }

 protected:
  // HEAD, 1xx, 204 and 304 answers carry no body, whatever their headers say.
  bool responseHasBody() const {
    return head_ && !headRequest_ && head_->status >= 200 && head_->status != 204 && head_->status != 304;
  }

 private:
  [[noreturn]] void failStage(const char* stage, Millis limit);
  std::string takeBody();
  void wakeAll();

  EventLoop* loop_;
  bool headRequest_;
  std::optional<HttpResponseHead> head_;
  std::string body_;
  std::uint64_t received_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
  bool cancelled_ = false;
  std::optional<HttpError> failure_;
  std::vector<Waiter*> waiters_;
};

// The process's HTTP client, libcurl on Linux and WinHTTP on Windows. It keeps
// connections for reuse between requests. Loop thread only.
//
// Destroying it aborts every transfer still in flight (their waits fail with
// aborted, also for transfers that outlive it) and joins its threads.
class HttpClient {
 public:
  static constexpr long kMaxRedirects = 10;

  struct Options {
    Millis connectTimeout{15000};
    // Sent as User-Agent; none is sent when empty.
    std::string userAgent;
  };

  static std::unique_ptr<HttpClient> create(EventLoop& loop, Options options);

  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  virtual ~HttpClient() = default;

  // Starts the request at once: connecting and sending happen in the
  // background. Failures, including a request that findRequestProblem()
  // refuses, are reported by the transfer's waits.
  virtual std::shared_ptr<HttpTransfer> open(HttpRequest request) = 0;

 protected:
  HttpClient() = default;
};

// ---------------------------------------------------------------------------
// Shared between the two OS transports.

namespace http_internal {

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// RFC 9110 token characters, the only ones allowed in methods and header names.
inline bool isToken(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

inline std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Adds one "Name: value" line to `headers`; lines of another shape are
// ignored.
inline void addHeaderLine(HttpHeaders& headers, std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = line.substr(0, colon);
  if (!isToken(name)) return;
  headers.emplace_back(std::string(name), std::string(trimSpaces(line.substr(colon + 1))));
}

inline std::string describeLimit(const char* stage, Millis limit) {
  return std::string(stage) + " took longer than " + std::to_string(limit.count()) + " ms";
}

}  // namespace http_internal

inline std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (http_internal::equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

inline std::optional<std::uint64_t> HttpResponseHead::contentLength() const {
  std::optional<std::string> text = header("Content-Length");
  if (!text || text->empty() || text->size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

inline std::optional<std::string> findRequestProblem(const HttpRequest& request) {
  using http_internal::isToken;
  if (!isToken(request.method)) return "the method is not a valid HTTP token";
  std::string_view url = request.url;
  auto startsWith = [&](std::string_view prefix) {
    return url.size() > prefix.size() && http_internal::equalsIgnoringCase(url.substr(0, prefix.size()), prefix);
  };
  if (!startsWith("http://") && !startsWith("https://")) return "the URL is not an absolute http or https URL";
  if (!std::all_of(url.begin(), url.end(), [](char c) { return c > ' ' && c < 0x7f; })) {
    return "the URL holds spaces, control characters or non-ASCII bytes";
  }
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name)) return "the header name \"" + name + "\" is not a valid HTTP token";
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return "the value of header " + name + " holds a line break or NUL";
    }
  }
  return std::nullopt;
}

inline HttpTransfer::HttpTransfer(EventLoop& loop, std::string_view method)
    : loop_(&loop), headRequest_(method == "HEAD") {}

inline void HttpTransfer::Change::await_suspend(std::coroutine_handle<> handle) {
  waiter_.handle = handle;
  Clock::time_point now = transfer_.loop_->now();
  Millis left = deadline_ > now ? std::chrono::ceil<Millis>(deadline_ - now) : Millis(0);
  HttpTransfer* transfer = &transfer_;
  Waiter* waiter = &waiter_;
  waiter_.timer = transfer_.loop_->startTimer(left, [transfer, waiter] {
    // The waiter is still listed: wakeAll() cancels the timer of every
    // waiter it takes off the list, so this runs only for a pending wait.
    std::erase(transfer->waiters_, waiter);
    waiter->timedOut = true;
    waiter->handle.resume();
  });
  transfer_.waiters_.push_back(waiter);
}

inline void HttpTransfer::wakeAll() {
  for (Waiter* waiter : std::exchange(waiters_, {})) {
    loop_->cancelTimer(waiter->timer);
    loop_->post([handle = waiter->handle] { handle.resume(); });
  }
}

inline void HttpTransfer::failStage(const char* stage, Millis limit) {
  HttpError error(HttpErrorKind::timeout, http_internal::describeLimit(stage, limit));
  stop(error);
  throw *failure_;
}

inline std::string HttpTransfer::takeBody() {
  std::string piece = std::exchange(body_, {});
  if (!cancelled_) bodyConsumed(piece.size());
  return piece;
}

inline Task<HttpResponseHead> HttpTransfer::head(Millis limit) {
  std::shared_ptr<HttpTransfer> keep = shared_from_this();
  const Clock::time_point deadline = loop_->now() + limit;
  while (!stopped_ && !head_ && !failure_) {
    if (!co_await Change(*this, deadline)) failStage("the response head", limit);
  }
  if (stopped_ || !head_) throw *failure_;
  co_return *head_;
}

inline Task<std::optional<std::string>> HttpTransfer::nextChunk(Millis limit) {
  std::shared_ptr<HttpTransfer> keep = shared_from_this();
  const Clock::time_point deadline = loop_->now() + limit;
  while (waitingForBody()) {
    if (!co_await Change(*this, deadline)) failStage("the next piece of the body", limit);
  }
  if (stopped_) throw *failure_;
  if (!body_.empty()) co_return takeBody();
  if (ended_) co_return std::nullopt;
  throw *failure_;
}

inline Task<std::string> HttpTransfer::readBody(Millis limit, std::size_t maxBytes) {
  std::shared_ptr<HttpTransfer> keep = shared_from_this();
  const Clock::time_point deadline = loop_->now() + limit;
  std::string whole;
  auto refuse = [&] {
    stop(HttpError(HttpErrorKind::tooLarge, "the body is longer than " + std::to_string(maxBytes) + " bytes"));
    return *failure_;
  };
  if (std::optional<std::uint64_t> announced = responseHasBody() ? head_->contentLength() : std::nullopt;
      announced && *announced > maxBytes) {
    throw refuse();
  }
  for (;;) {
    while (waitingForBody()) {
      if (!co_await Change(*this, deadline)) failStage("the response body", limit);
    }
    if (stopped_) throw *failure_;
    if (!body_.empty()) {
      if (body_.size() > maxBytes - whole.size()) throw refuse();
      whole += takeBody();
      continue;
    }
    if (ended_) co_return whole;
    throw *failure_;
  }
}

inline void HttpTransfer::abort() { stop(HttpError(HttpErrorKind::aborted, "the transfer was aborted")); }

inline void HttpTransfer::stop(HttpError reason) {
  if (stopped_) return;
  stopped_ = true;
  failure_ = std::move(reason);
  body_.clear();
  if (!ended_ && !cancelled_) {
    cancelled_ = true;
    cancelIo();
  }
  wakeAll();
}

inline void HttpTransfer::deliverHead(HttpResponseHead head) {
  if (stopped_ || head_ || ended_ || failure_) return;
  head_ = std::move(head);
  wakeAll();
}

inline void HttpTransfer::deliverData(std::string data) {
  if (stopped_ || ended_ || failure_ || data.empty()) return;
  received_ += data.size();
  body_ += data;
  wakeAll();
}

inline void HttpTransfer::deliverEnd() {
  if (stopped_ || ended_ || failure_) return;
  // WinHTTP (at least under Wine) reports a connection closed early as a
  // normal end, so the announced length is checked here for both transports.
  std::optional<std::uint64_t> announced = responseHasBody() ? head_->contentLength() : std::nullopt;
  if (announced && received_ < *announced) {
    failure_ = HttpError(HttpErrorKind::protocol, "the body ended after " + std::to_string(received_) + " of " +
                                                      std::to_string(*announced) + " announced bytes");
  } else {
    ended_ = true;
  }
  wakeAll();
}

inline void HttpTransfer::deliverFailure(HttpError error) {
  if (stopped_ || ended_ || failure_) return;
  failure_ = std::move(error);
  wakeAll();
}

}  // namespace sorvane
