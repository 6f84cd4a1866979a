// The HTTP client on libcurl: one multi handle, and with it one connection
// cache, driven by one worker thread that the client owns. The loop thread
// hands new requests and cancellations over through CurlChannel and wakes the
// worker with curl_multi_wakeup(); the worker posts heads, body pieces and
// outcomes back to the loop in the order they happened.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include "base/http_client.h"
#include "base/unique_handle.h"

namespace sorvane {
namespace {

// A paused transfer resumes once the app has taken this much of its buffer.
constexpr std::size_t kResumeBelow = HttpTransfer::kBufferedBodyLimit / 2;
constexpr long kReceiveBufferBytes = 64 * 1024;
// The worker's poll returns at least this often even when nothing happens.
constexpr int kIdlePollMs = 1000;

struct CurlEasyTraits {
  using Type = CURL*;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { curl_easy_cleanup(h); }
};
struct CurlMultiTraits {
  using Type = CURLM*;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { curl_multi_cleanup(h); }
};
struct CurlListTraits {
  using Type = curl_slist*;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { curl_slist_free_all(h); }
};

class CurlTransfer;

// One request as both threads see it.
struct CurlJob {
  HttpRequest request;                   // moved out by the worker when it starts the job
  std::weak_ptr<CurlTransfer> transfer;  // locked on the loop thread only
  std::atomic<bool> cancelled{false};
  // Set by the worker while the body is held back for want of room.
  std::atomic<bool> paused{false};
  // Body bytes posted to the loop that the app has not taken yet.
  std::atomic<std::size_t> unconsumed{0};
};

// The loop thread's way into the worker. `multi` may be woken only while the
// worker runs, which the mutex and `stopping` guarantee.
struct CurlChannel {
  std::mutex mutex;
  bool stopping = false;
  CURLM* multi = nullptr;
  std::vector<std::shared_ptr<CurlJob>> incoming;

  void wake() noexcept {
    std::lock_guard lock(mutex);
    if (!stopping) curl_multi_wakeup(multi);
  }
};

class CurlTransfer final : public HttpTransfer {
 public:
  CurlTransfer(EventLoop& loop, std::string_view method, std::shared_ptr<CurlChannel> channel,
               std::shared_ptr<CurlJob> job)
      : HttpTransfer(loop, method), channel_(std::move(channel)), job_(std::move(job)) {}
  ~CurlTransfer() override { cancelIo(); }

  using HttpTransfer::deliverData;
  using HttpTransfer::deliverEnd;
  using HttpTransfer::deliverFailure;
  using HttpTransfer::deliverHead;
  using HttpTransfer::settled;
  using HttpTransfer::stop;

 private:
  void cancelIo() noexcept override {
    job_->cancelled.store(true);
    channel_->wake();
  }

  void bodyConsumed(std::size_t bytes) override {
    std::size_t left = job_->unconsumed.fetch_sub(bytes) - bytes;
    if (left < kResumeBelow && job_->paused.load()) channel_->wake();
  }

  std::shared_ptr<CurlChannel> channel_;
  std::shared_ptr<CurlJob> job_;
};

HttpErrorKind kindOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:  // only the connection timeout is set
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return HttpErrorKind::connect;
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:  // a redirect to a scheme other than http(s)
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR:
      return HttpErrorKind::protocol;
    default:
      return HttpErrorKind::other;
  }
}

class CurlClient final : public HttpClient {
 public:
  CurlClient(EventLoop& loop, Options options);
  ~CurlClient() override;

  std::shared_ptr<HttpTransfer> open(HttpRequest request) override;

 private:
  // A started request; worker thread only.
  struct Active {
    Active(CurlClient& owner, std::shared_ptr<CurlJob> j) : client(owner), job(std::move(j)) {}
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;
    ~Active() {
      if (attached) curl_multi_remove_handle(client.multi_.get(), easy.get());
    }

    CurlClient& client;
    std::shared_ptr<CurlJob> job;
    HttpRequest request;  // holds the body that CURLOPT_POSTFIELDS points at
    UniqueHandle<CurlListTraits> headerList;
    UniqueHandle<CurlEasyTraits> easy;  // after headerList: cleaned up first
    bool attached = false;
    HttpHeaders headers;
    bool headSent = false;
    bool paused = false;
    std::string pending;  // body received in this round, not yet posted
    char errorText[CURL_ERROR_SIZE] = {};
  };

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept;
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept;

  void run() noexcept;
  bool step();
  void start(std::shared_ptr<CurlJob> job);
  std::optional<std::string> configure(Active& a);
  void resumeDrained();
  void collectDone();
  void finish(Active& a, CURLcode result);
  void sendHead(Active& a);
  void flush(Active& a);
  void failAll() noexcept;

  template <class F>
  void postTo(const Active& a, F fn) {
    loop_.post([transfer = a.job->transfer, fn = std::move(fn)]() mutable {
      if (std::shared_ptr<CurlTransfer> t = transfer.lock()) fn(*t);
    });
  }

  EventLoop& loop_;
  const Options options_;
  UniqueHandle<CurlMultiTraits> multi_;
  std::shared_ptr<CurlChannel> channel_ = std::make_shared<CurlChannel>();
  std::vector<std::weak_ptr<CurlTransfer>> transfers_;  // loop thread
  std::list<Active> active_;                            // worker thread
  std::thread worker_;
};

CurlClient::CurlClient(EventLoop& loop, Options options) : loop_(loop), options_(std::move(options)) {
  // curl_global_init is not thread-safe in every libcurl build, and the
  // process never calls curl_global_cleanup: clients come and go, the library
  // stays.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi_.reset(curl_multi_init());
  if (!multi_) throw std::runtime_error("libcurl cannot create a multi handle");
  channel_->multi = multi_.get();
  worker_ = std::thread([this] { run(); });
}

CurlClient::~CurlClient() {
  for (const std::weak_ptr<CurlTransfer>& weak : transfers_) {
    if (std::shared_ptr<CurlTransfer> t = weak.lock(); t && !t->settled()) {
      t->stop(HttpError(HttpErrorKind::aborted, "the HTTP client was closed"));
    }
  }
  {
    std::lock_guard lock(channel_->mutex);
    channel_->stopping = true;
    curl_multi_wakeup(multi_.get());
  }
  worker_.join();
}

std::shared_ptr<HttpTransfer> CurlClient::open(HttpRequest request) {
  auto job = std::make_shared<CurlJob>();
  auto transfer = std::make_shared<CurlTransfer>(loop_, request.method, channel_, job);
  job->transfer = transfer;
  std::erase_if(transfers_, [](const std::weak_ptr<CurlTransfer>& t) { return t.expired(); });
  transfers_.push_back(transfer);

  if (std::optional<std::string> problem = findRequestProblem(request)) {
    transfer->deliverFailure(HttpError(HttpErrorKind::other, "cannot send the request: " + *problem));
    return transfer;
  }
  job->request = std::move(request);
  {
    std::lock_guard lock(channel_->mutex);
    channel_->incoming.push_back(std::move(job));
    curl_multi_wakeup(multi_.get());
  }
  return transfer;
}

// The worker thread. No exception leaves it: a failure that escapes a round
// fails the transfers in flight, and the thread carries on with new ones.
void CurlClient::run() noexcept {
  for (;;) {
    try {
      if (!step()) break;
    } catch (...) {
      failAll();
    }
  }
  active_.clear();
}

bool CurlClient::step() {
  std::vector<std::shared_ptr<CurlJob>> fresh;
  {
    std::lock_guard lock(channel_->mutex);
    if (channel_->stopping) return false;
    fresh.swap(channel_->incoming);
  }
  for (std::shared_ptr<CurlJob>& job : fresh) start(std::move(job));
  active_.remove_if([](const Active& a) { return a.job->cancelled.load(); });
  resumeDrained();

  int running = 0;
  CURLMcode rc = curl_multi_perform(multi_.get(), &running);
  if (rc != CURLM_OK) throw std::runtime_error(std::string("libcurl: ") + curl_multi_strerror(rc));
  collectDone();
  for (Active& a : active_) flush(a);
  curl_multi_poll(multi_.get(), nullptr, 0, kIdlePollMs, nullptr);
  return true;
}

void CurlClient::start(std::shared_ptr<CurlJob> job) {
  if (job->cancelled.load()) return;
  Active& a = active_.emplace_back(*this, std::move(job));
  a.request = std::move(a.job->request);
  std::optional<std::string> problem = configure(a);
  if (!problem) {
    CURLMcode rc = curl_multi_add_handle(multi_.get(), a.easy.get());
    if (rc == CURLM_OK) {
      a.attached = true;
      return;
    }
    problem = curl_multi_strerror(rc);
  }
  postTo(a, [message = "cannot start the request: " + *problem](CurlTransfer& t) {
    t.deliverFailure(HttpError(HttpErrorKind::other, message));
  });
  active_.pop_back();
}

std::optional<std::string> CurlClient::configure(Active& a) {
  a.easy.reset(curl_easy_init());
  if (!a.easy) return "libcurl cannot create an easy handle";
  CURL* easy = a.easy.get();
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  const HttpRequest& r = a.request;

  set(CURLOPT_URL, r.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);  // signals cannot be used from a worker thread
  set(CURLOPT_ERRORBUFFER, a.errorText);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
  if (!options_.userAgent.empty()) set(CURLOPT_USERAGENT, options_.userAgent.c_str());
  // Only a reused connection makes libcurl retry a request on its own.
  if (!mayReuseConnection(r.method)) set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  // A proxy's answer to CONNECT is not the response the app asked for.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set(CURLOPT_HEADERFUNCTION, &CurlClient::onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&a));
  set(CURLOPT_WRITEFUNCTION, &CurlClient::onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&a));

  if (r.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (r.method == "GET" && r.body.empty()) {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    if (r.method == "POST" || !r.body.empty()) {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      set(CURLOPT_POSTFIELDS, r.body.data());
    }
    if (r.method != "POST") set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }

  bool hasExpect = false, hasContentType = false;
  std::vector<std::string> lines;
  for (const auto& [name, value] : r.headers) {
    hasExpect = hasExpect || http_internal::equalsIgnoringCase(name, "Expect");
    hasContentType = hasContentType || http_internal::equalsIgnoringCase(name, "Content-Type");
    // "Name;" is libcurl's spelling of a header sent with an empty value.
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would add "Expect: 100-continue" to larger bodies and a form
  // content type to every body; WinHTTP adds neither, and the app must get
  // the same request from both.
  if (!hasExpect) lines.emplace_back("Expect:");
  if (!hasContentType) lines.emplace_back("Content-Type:");
  for (const std::string& line : lines) {
    curl_slist* next = curl_slist_append(a.headerList.get(), line.c_str());
    if (!next) return "out of memory";
    // The list keeps its head; only the first append returns a new one.
    (void)a.headerList.release();
    a.headerList.reset(next);
  }
  set(CURLOPT_HTTPHEADER, a.headerList.get());

  if (rc != CURLE_OK) return std::string("libcurl refused an option: ") + curl_easy_strerror(rc);
  return std::nullopt;
}

// Header lines of every response arrive here, including interim (1xx) ones
// and those of redirects that libcurl follows; only the final head is sent
// to the loop, at the blank line that ends it. Trailers come after it and
// are ignored.
std::size_t CurlClient::onHeader(char* data, std::size_t, std::size_t count, void* user) noexcept {
  Active& a = *static_cast<Active*>(user);
  if (a.headSent) return count;
  try {
    std::string_view line(data, count);
    if (line.starts_with("HTTP/")) {
      a.headers.clear();
      return count;
    }
    line = http_internal::trimSpaces(line);
    if (!line.empty()) {
      http_internal::addHeaderLine(a.headers, line);
      return count;
    }
    long status = 0;
    curl_easy_getinfo(a.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return count;
    bool redirect = status >= 300 && status < 400 && status != 304;
    bool hasLocation = std::any_of(a.headers.begin(), a.headers.end(), [](const auto& h) {
      return http_internal::equalsIgnoringCase(h.first, "Location");
    });
    if (a.request.followRedirects && redirect && hasLocation) return count;
    a.client.sendHead(a);
    return count;
  } catch (...) {
    return 0;  // makes libcurl fail the transfer
  }
}

// Flow control: once the loop holds kBufferedBodyLimit bytes the app has not
// taken, the transfer is paused and libcurl keeps this piece until
// resumeDrained() lets it go on.
std::size_t CurlClient::onBody(char* data, std::size_t, std::size_t count, void* user) noexcept {
  Active& a = *static_cast<Active*>(user);
  try {
    if (!a.headSent) a.client.sendHead(a);
    CurlJob& job = *a.job;
    if (job.unconsumed.load() + a.pending.size() >= HttpTransfer::kBufferedBodyLimit) {
      // Publish the flag, then look again: either this sees the loop's
      // latest decrement or the loop sees the flag and wakes the worker, so
      // a resume is never missed.
      job.paused.store(true);
      if (job.unconsumed.load() + a.pending.size() >= HttpTransfer::kBufferedBodyLimit) {
        a.paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      job.paused.store(false);
    }
    a.pending.append(data, count);
    return count;
  } catch (...) {
    return 0;
  }
}

void CurlClient::resumeDrained() {
  for (Active& a : active_) {
    if (!a.paused || a.job->unconsumed.load() >= kResumeBelow) continue;
    a.paused = false;
    a.job->paused.store(false);
    // May call onBody() at once, which may pause the transfer again.
    curl_easy_pause(a.easy.get(), CURLPAUSE_CONT);
  }
}

void CurlClient::collectDone() {
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    // The message is gone once its handle is removed; copy what is needed.
    CURL* easy = msg->easy_handle;
    CURLcode result = msg->data.result;
    auto it = std::find_if(active_.begin(), active_.end(), [&](const Active& a) { return a.easy.get() == easy; });
    if (it == active_.end()) continue;
    finish(*it, result);
    active_.erase(it);
  }
}

void CurlClient::finish(Active& a, CURLcode result) {
  flush(a);
  if (result == CURLE_OK) {
    if (!a.headSent) sendHead(a);
    postTo(a, [](CurlTransfer& t) { t.deliverEnd(); });
    return;
  }
  std::string message = curl_easy_strerror(result);
  if (a.errorText[0] != '\0') message += std::string(": ") + a.errorText;
  postTo(a, [error = HttpError(kindOf(result), message)](CurlTransfer& t) { t.deliverFailure(error); });
}

void CurlClient::sendHead(Active& a) {
  long status = 0;
  curl_easy_getinfo(a.easy.get(), CURLINFO_RESPONSE_CODE, &status);
  a.headSent = true;
  HttpResponseHead head{static_cast<int>(status), std::move(a.headers)};
  postTo(a, [head = std::move(head)](CurlTransfer& t) { t.deliverHead(head); });
}

void CurlClient::flush(Active& a) {
  if (a.pending.empty()) return;
  a.job->unconsumed.fetch_add(a.pending.size());
  postTo(a, [data = std::move(a.pending)](CurlTransfer& t) mutable { t.deliverData(std::move(data)); });
  a.pending.clear();
}

void CurlClient::failAll() noexcept {
  for (Active& a : active_) {
    try {
      postTo(a, [](CurlTransfer& t) { t.deliverFailure(HttpError(HttpErrorKind::other, "the HTTP worker failed")); });
    } catch (...) {
      // Out of memory: the transfer's own limit ends the wait.
    }
  }
  active_.clear();
}

}  // namespace

std::unique_ptr<HttpClient> HttpClient::create(EventLoop& loop, Options options) {
  return std::make_unique<CurlClient>(loop, std::move(options));
}

}  // namespace sorvane
