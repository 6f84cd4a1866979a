// The HTTP client on WinHTTP in asynchronous mode: one session handle, whose
// connection pool WinHTTP reuses between requests. Every WinHTTP call on a
// request is made on the loop thread, each one returns at once, and WinHTTP's
// own threads do the network I/O. They report through onStatus(), which does
// nothing but post to the loop, so a request handle is never used by two
// threads and abort() can close it at any moment.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include "base/http_client.h"
#include "base/unique_handle.h"
#include "base/utf.h"
#include "base/win32_handles.h"

namespace sorvane {
namespace {

constexpr std::size_t kReadBufferBytes = 64 * 1024;
// A held-back transfer reads again once the app has taken this much.
constexpr std::size_t kResumeBelow = HttpTransfer::kBufferedBodyLimit / 2;
// Stage limits belong to the app, so WinHTTP's own send and receive
// time-outs (30 s by default) must not end a transfer first. They are not
// switched off either: Wine does not cancel a pending receive when its
// request handle is closed, and this bounds how long such an aborted request
// lingers in the background.
constexpr int kSocketBackstopMs = 5 * 60 * 1000;

struct InternetHandleTraits {
  using Type = HINTERNET;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type h) noexcept { ::WinHttpCloseHandle(h); }
};
using UniqueInternet = UniqueHandle<InternetHandleTraits>;

class WinTransfer;

// WinHTTP's threads reach the loop through this; the client cuts it when it
// goes, so that no callback posts to a loop that may be gone.
struct LoopLink {
  std::mutex mutex;
  EventLoop* loop = nullptr;
};

// The context value of one request handle. WinHTTP may call back until it
// reports HANDLE_CLOSING, also after the transfer is gone, so the context
// keeps itself alive until then.
struct RequestContext {
  std::shared_ptr<LoopLink> link;
  std::weak_ptr<WinTransfer> transfer;  // locked on the loop thread only
  std::shared_ptr<RequestContext> self;
  // Must stay valid while WinHTTP sends and reads.
  std::wstring headers;
  std::string body;
  std::vector<char> buffer = std::vector<char>(kReadBufferBytes);

  template <class F>
  void post(F fn) {
    std::lock_guard lock(link->mutex);
    if (!link->loop) return;
    link->loop->post([weak = transfer, fn = std::move(fn)]() mutable {
      if (std::shared_ptr<WinTransfer> t = weak.lock()) fn(*t);
    });
  }
};

HttpErrorKind kindOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_TIMEOUT:  // the connection time-out (or the backstop above)
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
    case ERROR_WINHTTP_SECURE_FAILURE_PROXY:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED_PROXY:
      return HttpErrorKind::connect;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_REDIRECT_FAILED:
    case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED:
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
    case ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW:
      return HttpErrorKind::protocol;
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return HttpErrorKind::aborted;
    default:
      return HttpErrorKind::other;
  }
}

// Wine's winhttp.dll has no message table, so the common errors get a name
// of their own.
const char* nameOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return "timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the host name cannot be resolved";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "cancelled";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "cannot connect";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was reset or closed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's response is not valid HTTP";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "the redirect failed";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "TLS failed";
    default:
      return nullptr;
  }
}

std::string describe(DWORD error) {
  std::string text = "WinHTTP error " + std::to_string(error);
  if (const char* name = nameOf(error)) return text + ": " + name;
  wchar_t* buffer = nullptr;
  DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       ::GetModuleHandleW(L"winhttp.dll"), error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  win::UniqueLocalMemory owned(buffer);
  if (length > 0) text += ": " + std::string(http_internal::trimSpaces(narrow(std::wstring_view(buffer, length))));
  return text;
}

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) noexcept;

class WinTransfer final : public HttpTransfer {
 public:
  WinTransfer(EventLoop& loop, std::string_view method) : HttpTransfer(loop, method) {}
  ~WinTransfer() override { closeHandles(); }

  using HttpTransfer::deliverFailure;
  using HttpTransfer::settled;
  using HttpTransfer::stop;

  // Opens the request and sends it; failures are delivered, never thrown.
  void start(HINTERNET session, std::shared_ptr<LoopLink> link, HttpRequest request);

  // Posted by onStatus(); they check request_ first because a callback may
  // arrive after the handle was closed.
  void onSent();
  void onHeaders();
  void onDataAvailable(DWORD bytes);
  void onRead(std::string data);
  void onError(DWORD error);

 private:
  void cancelIo() noexcept override { closeHandles(); }
  void bodyConsumed(std::size_t bytes) override;
  void readMore();
  void finish();
  void fail(DWORD error, const char* step);
  void closeHandles() noexcept {
    request_.reset();
    connect_.reset();
  }

  UniqueInternet connect_;
  UniqueInternet request_;
  std::shared_ptr<RequestContext> context_;
  std::size_t unconsumed_ = 0;
  bool held_ = false;  // reading waits until the app takes buffered body
};

void WinTransfer::start(HINTERNET session, std::shared_ptr<LoopLink> link, HttpRequest request) {
  std::wstring url = widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    return fail(::GetLastError(), "reading the URL");
  }
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  std::wstring_view extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  target += extra.substr(0, extra.find(L'#'));  // the fragment stays with the client
  if (target.empty()) target = L"/";
  if (request.body.size() > MAXDWORD) return deliverFailure(HttpError(HttpErrorKind::other, "the body is too large"));

  connect_.reset(::WinHttpConnect(session, host.c_str(), parts.nPort, 0));
  if (!connect_) return fail(::GetLastError(), "connecting");
  // Sent exactly as given, like libcurl does: findRequestProblem() has
  // already refused URLs that would need escaping.
  DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= WINHTTP_FLAG_SECURE;
  request_.reset(::WinHttpOpenRequest(connect_.get(), widen(request.method).c_str(), target.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request_) return fail(::GetLastError(), "opening the request");
  // libcurl keeps no cookies either; both transports send what the app says.
  DWORD features = WINHTTP_DISABLE_COOKIES | (request.followRedirects ? 0 : WINHTTP_DISABLE_REDIRECTS);
  // Without keep-alive the request takes a connection of its own, never a
  // pooled one that WinHTTP would send it on again once found dead.
  if (!mayReuseConnection(request.method)) features |= WINHTTP_DISABLE_KEEP_ALIVE;
  if (!::WinHttpSetOption(request_.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) {
    return fail(::GetLastError(), "setting the request's options");
  }

  auto context = std::make_shared<RequestContext>();
  context->link = std::move(link);
  context->transfer = std::static_pointer_cast<WinTransfer>(shared_from_this());
  for (const auto& [name, value] : request.headers) context->headers += widen(name) + L": " + widen(value) + L"\r\n";
  context->body = std::move(request.body);
  DWORD_PTR contextValue = reinterpret_cast<DWORD_PTR>(context.get());
  if (!::WinHttpSetOption(request_.get(), WINHTTP_OPTION_CONTEXT_VALUE, &contextValue, sizeof contextValue)) {
    return fail(::GetLastError(), "setting the request's context");
  }
  context->self = context;
  if (::WinHttpSetStatusCallback(request_.get(), &onStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    DWORD error = ::GetLastError();
    context->self.reset();  // no callback, so no HANDLE_CLOSING will release it
    return fail(error, "installing the status callback");
  }
  context_ = context;

  const bool hasHeaders = !context_->headers.empty();
  const bool hasBody = !context_->body.empty();
  const DWORD bodySize = static_cast<DWORD>(context_->body.size());
  if (!::WinHttpSendRequest(request_.get(), hasHeaders ? context_->headers.c_str() : WINHTTP_NO_ADDITIONAL_HEADERS,
                            hasHeaders ? static_cast<DWORD>(-1L) : 0,
                            hasBody ? context_->body.data() : WINHTTP_NO_REQUEST_DATA, bodySize, bodySize,
                            contextValue)) {
    fail(::GetLastError(), "sending the request");
  }
}

void WinTransfer::onSent() {
  if (!request_) return;
  if (!::WinHttpReceiveResponse(request_.get(), nullptr)) fail(::GetLastError(), "receiving the response");
}

void WinTransfer::onHeaders() {
  if (!request_) return;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return fail(::GetLastError(), "reading the status");
  }
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(raw.size() * sizeof(wchar_t));
  if (!::WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                             &bytes, WINHTTP_NO_HEADER_INDEX)) {
    return fail(::GetLastError(), "reading the headers");
  }
  raw.resize(bytes / sizeof(wchar_t));

  HttpResponseHead head{static_cast<int>(status), {}};
  std::wstring_view rest(raw);
  bool statusLine = true;
  while (!rest.empty()) {
    std::size_t end = rest.find(L"\r\n");
    std::wstring_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::wstring_view::npos ? rest.size() : end + 2);
    if (!std::exchange(statusLine, false) && !line.empty()) http_internal::addHeaderLine(head.headers, narrow(line));
  }
  deliverHead(std::move(head));
  // Asking WinHTTP for the body of a 204 can wait forever under Wine.
  if (!responseHasBody()) return finish();
  readMore();
}

void WinTransfer::readMore() {
  if (!request_) return;
  if (unconsumed_ >= kBufferedBodyLimit) {
    held_ = true;
    return;
  }
  if (!::WinHttpQueryDataAvailable(request_.get(), nullptr)) fail(::GetLastError(), "waiting for the body");
}

void WinTransfer::onDataAvailable(DWORD bytes) {
  if (!request_) return;
  if (bytes == 0) return finish();
  DWORD wanted = std::min<DWORD>(bytes, static_cast<DWORD>(context_->buffer.size()));
  if (!::WinHttpReadData(request_.get(), context_->buffer.data(), wanted, nullptr)) {
    fail(::GetLastError(), "reading the body");
  }
}

void WinTransfer::onRead(std::string data) {
  if (!request_) return;
  if (data.empty()) return finish();
  unconsumed_ += data.size();
  deliverData(std::move(data));
  readMore();
}

void WinTransfer::bodyConsumed(std::size_t bytes) {
  unconsumed_ -= std::min(bytes, unconsumed_);
  if (held_ && unconsumed_ < kResumeBelow) {
    held_ = false;
    readMore();
  }
}

void WinTransfer::finish() {
  deliverEnd();
  closeHandles();
}

void WinTransfer::onError(DWORD error) {
  if (!request_) return;
  fail(error, "the transfer");
}

void WinTransfer::fail(DWORD error, const char* step) {
  deliverFailure(HttpError(kindOf(error), std::string(step) + " failed: " + describe(error)));
  closeHandles();
}

// Runs on WinHTTP's threads, or inside a WinHTTP call on the loop thread.
// No exception may leave it.
void CALLBACK onStatus(HINTERNET, DWORD_PTR contextValue, DWORD status, LPVOID info, DWORD length) noexcept {
  auto* context = reinterpret_cast<RequestContext*>(contextValue);
  if (!context) return;
  try {
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        context->post([](WinTransfer& t) { t.onSent(); });
        break;
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        context->post([](WinTransfer& t) { t.onHeaders(); });
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
        DWORD bytes = *static_cast<const DWORD*>(info);
        context->post([bytes](WinTransfer& t) { t.onDataAvailable(bytes); });
        break;
      }
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: {
        // Copied here: the loop reuses the buffer for the next read.
        std::string data(static_cast<const char*>(info), length);
        context->post([data = std::move(data)](WinTransfer& t) mutable { t.onRead(std::move(data)); });
        break;
      }
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
        DWORD error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
        context->post([error](WinTransfer& t) { t.onError(error); });
        break;
      }
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: {
        // The last call for this handle: the context may go now.
        std::shared_ptr<RequestContext> last = std::move(context->self);
        break;
      }
      default:
        break;
    }
  } catch (...) {
    // Out of memory while posting: the transfer's stage limit ends the wait.
  }
}

class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient(EventLoop& loop, Options options) : loop_(loop) {
    std::wstring agent = widen(options.userAgent);
    session_.reset(::WinHttpOpen(agent.empty() ? nullptr : agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session_) throw std::runtime_error("WinHTTP cannot open a session: " + describe(::GetLastError()));
    int connectMs = static_cast<int>(std::clamp<long long>(options.connectTimeout.count(), 1, INT_MAX));
    if (!::WinHttpSetTimeouts(session_.get(), connectMs, connectMs, kSocketBackstopMs, kSocketBackstopMs)) {
      throw std::runtime_error("WinHTTP refused the time-outs: " + describe(::GetLastError()));
    }
    link_->loop = &loop;
  }

  ~WinHttpClient() override {
    for (const std::weak_ptr<WinTransfer>& weak : transfers_) {
      if (std::shared_ptr<WinTransfer> t = weak.lock(); t && !t->settled()) {
        t->stop(HttpError(HttpErrorKind::aborted, "the HTTP client was closed"));
      }
    }
    std::lock_guard lock(link_->mutex);
    link_->loop = nullptr;
  }

  std::shared_ptr<HttpTransfer> open(HttpRequest request) override {
    auto transfer = std::make_shared<WinTransfer>(loop_, request.method);
    std::erase_if(transfers_, [](const std::weak_ptr<WinTransfer>& t) { return t.expired(); });
    transfers_.push_back(transfer);
    if (std::optional<std::string> problem = findRequestProblem(request)) {
      transfer->deliverFailure(HttpError(HttpErrorKind::other, "cannot send the request: " + *problem));
      return transfer;
    }
    transfer->start(session_.get(), link_, std::move(request));
    return transfer;
  }

 private:
  EventLoop& loop_;
  UniqueInternet session_;
  std::shared_ptr<LoopLink> link_ = std::make_shared<LoopLink>();
  std::vector<std::weak_ptr<WinTransfer>> transfers_;
};

}  // namespace

std::unique_ptr<HttpClient> HttpClient::create(EventLoop& loop, Options options) {
  return std::make_unique<WinHttpClient>(loop, std::move(options));
}

}  // namespace sorvane
