// The listener over real sockets on the loopback interface, with a small
// blocking client written against both BSD sockets and Winsock.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/loopback_listener.h"
#include "base/run_loop.h"
#include "base/task.h"
#include "base/unique_handle.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// Only there so that a broken listener fails a test instead of hanging it;
// nothing here measures time.
constexpr Millis kGuard{20'000};

#ifdef _WIN32
using NativeSocket = SOCKET;
constexpr NativeSocket kNoSocket = INVALID_SOCKET;
int closeNative(NativeSocket s) { return ::closesocket(s); }
int lastSocketError() { return ::WSAGetLastError(); }
bool isTimeout(int error) { return error == WSAETIMEDOUT || error == WSAEWOULDBLOCK; }
constexpr int kSendFlags = 0;

// The test's own sockets need Winsock started, whatever the listener does.
void startSocketLibrary() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  ASSERT_TRUE(started) << "WSAStartup failed";
}

void setReceiveGuard(NativeSocket s) {
  DWORD ms = static_cast<DWORD>(kGuard.count());
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
#else
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;
int closeNative(NativeSocket s) { return ::close(s); }
int lastSocketError() { return errno; }
bool isTimeout(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
constexpr int kSendFlags = MSG_NOSIGNAL;

void startSocketLibrary() {}

void setReceiveGuard(NativeSocket s) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(kGuard.count() / 1000);
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}
#endif

struct TestSocketTraits {
  using Type = NativeSocket;
  static Type invalid() noexcept { return kNoSocket; }
  static void close(Type s) noexcept { closeNative(s); }
};
using TestSocket = UniqueHandle<TestSocketTraits>;

struct AddressInfoTraits {
  using Type = addrinfo*;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type a) noexcept { ::freeaddrinfo(a); }
};

UniqueHandle<AddressInfoTraits> resolveNumeric(const std::string& host, std::uint16_t port) {
  startSocketLibrary();
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  UniqueHandle<AddressInfoTraits> found;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, found.put()) != 0) return {};
  return found;
}

// Whether a socket can be bound at host:port, optionally asking for every
// kind of address reuse the system offers.
bool canBind(const std::string& host, std::uint16_t port, bool askForReuse) {
  UniqueHandle<AddressInfoTraits> address = resolveNumeric(host, port);
  if (!address) return false;
  TestSocket s(::socket(address.get()->ai_family, SOCK_STREAM, 0));
  if (!s) return false;
  if (askForReuse) {
    int on = 1;
    ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
#ifdef SO_REUSEPORT
    ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEPORT, reinterpret_cast<const char*>(&on), sizeof on);
#endif
  }
  return ::bind(s.get(), address.get()->ai_addr, static_cast<int>(address.get()->ai_addrlen)) == 0;
}

// What a client got before the server closed the connection.
struct Received {
  std::string bytes;
  bool closed = false;  // false: the guard ran out with the connection still open
  bool reset = false;   // closed by a reset rather than an orderly end
};

class Client {
 public:
  // Connects to an IPv4 or IPv6 literal; nothing when refused or unreachable.
  static std::optional<Client> connect(const std::string& host, std::uint16_t port) {
    UniqueHandle<AddressInfoTraits> address = resolveNumeric(host, port);
    if (!address) return std::nullopt;
    TestSocket s(::socket(address.get()->ai_family, SOCK_STREAM, 0));
    if (!s) return std::nullopt;
    if (::connect(s.get(), address.get()->ai_addr, static_cast<int>(address.get()->ai_addrlen)) != 0) {
      return std::nullopt;
    }
    setReceiveGuard(s.get());
    return Client(std::move(s));
  }

  // False once the server has reset the connection.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      int n = ::send(socket_.get(), bytes.data(), static_cast<int>(bytes.size()), kSendFlags);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  Received receiveUntilClosed() {
    Received r;
    char buffer[4096];
    for (;;) {
      int n = ::recv(socket_.get(), buffer, sizeof buffer, 0);
      if (n > 0) {
        r.bytes.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      // End of stream, or a reset: either way the server let go.
      r.reset = n < 0 && !isTimeout(lastSocketError());
      r.closed = n == 0 || r.reset;
      return r;
    }
  }

  // Without waiting: whether the server has closed its side.
  bool serverClosed() {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_.get(), &readable);
    timeval none{};
    if (::select(static_cast<int>(socket_.get() + 1), &readable, nullptr, nullptr, &none) <= 0) return false;
    char byte;
    return ::recv(socket_.get(), &byte, 1, 0) <= 0;
  }

 private:
  explicit Client(TestSocket s) : socket_(std::move(s)) {}
  TestSocket socket_;
};

std::string getRequest(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n";
}

const HttpResponse kPage{
    200, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}, "<p>ok</p>"};
const std::string kPageBytes =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "Content-Length: 9\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<p>ok</p>";

// Records what reached the handler; answers kPage unless told to hold.
struct Recorder {
  std::vector<ReceivedRequest> requests;
  std::vector<std::thread::id> threads;
  std::vector<HttpReply> held;
  bool hold = false;

  LoopbackListener::Handler handler() {
    return [this](ReceivedRequest request, HttpReply reply) {
      requests.push_back(std::move(request));
      threads.push_back(std::this_thread::get_id());
      if (hold) {
        held.push_back(std::move(reply));
      } else {
        reply(kPage);
      }
    };
  }
};

// Runs a blocking client on its own thread while this thread runs the loop.
template <class F>
void runClient(RunLoop& loop, F client) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread t([&loop, done, client]() mutable {
    client();
    loop.post([done] { *done = true; });
  });
  EXPECT_TRUE(loop.runUntil([&] { return done->load(); }, kGuard)) << "client did not finish";
  t.join();
}

// Sends a request and waits for its answer while the loop serves it.
Received fetch(RunLoop& loop, std::uint16_t port, const std::string& request) {
  Received received;
  runClient(loop, [&received, port, request] {
    std::optional<Client> c = Client::connect("127.0.0.1", port);
    if (!c) return;
    c->send(request);
    received = c->receiveUntilClosed();
  });
  return received;
}

// Routes unexpected failures to the test for as long as it lives.
class FailureCapture {
 public:
  explicit FailureCapture(UnhandledTaskFailure handler)
      : previous_(setUnhandledTaskFailureHandler(std::move(handler))) {}
  ~FailureCapture() { setUnhandledTaskFailureHandler(std::move(previous_)); }
  FailureCapture(const FailureCapture&) = delete;
  FailureCapture& operator=(const FailureCapture&) = delete;

 private:
  UnhandledTaskFailure previous_;
};

// A loop that keeps posted callbacks until the test runs them, so that a
// test can act between a post and its running.
class ManualLoop final : public EventLoop {
 public:
  ~ManualLoop() override { joinWorkers(); }
  void post(Callback fn) override {
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(fn));
    }
    wake_.notify_all();
  }
  TimerId startTimer(Millis, Callback) override { throw std::logic_error("ManualLoop has no timers"); }
  void cancelTimer(TimerId) override {}
  Clock::time_point now() const override { return Clock::now(); }

  bool waitForPosted(std::size_t count) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, kGuard, [&] { return posted_.size() >= count; });
  }
  void runPosted() {
    std::deque<Callback> ready;
    {
      std::lock_guard lock(mutex_);
      ready.swap(posted_);
    }
    for (Callback& fn : ready) fn();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Callback> posted_;
};

TEST(LoopbackListener, DeliversAGetToTheHandlerOnTheLoopThreadAndWritesTheExactAnswer) {
  RunLoop loop;
  Recorder recorder;
  LoopbackListener listener(recorder.handler());
  ASSERT_NE(listener.port(), 0);
  EXPECT_TRUE(listener.isOpen());

  // The handler's own framing headers must not reach the wire.
  LoopbackListener framing([](ReceivedRequest, HttpReply reply) {
    HttpResponse page = kPage;
    page.headers.insert(page.headers.begin() + 1, {"Content-Length", "999"});
    page.headers.emplace_back("connection", "keep-alive");
    reply(page);
  });

  Received received = fetch(loop, listener.port(), getRequest("/callback?state=St4te&code=c%2Bd+e&code=second&error="));
  EXPECT_TRUE(received.closed);
  EXPECT_EQ(received.bytes, kPageBytes);
  ASSERT_EQ(recorder.requests.size(), 1u);
  const ReceivedRequest& r = recorder.requests[0];
  EXPECT_EQ(recorder.threads[0], std::this_thread::get_id());
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/callback");
  EXPECT_EQ(r.queryParameters, (HttpFields{{"state", "St4te"}, {"code", "c+d e"}, {"code", "second"}, {"error", ""}}));
  EXPECT_EQ(r.header("accept"), "text/html");

  Received framed = fetch(loop, framing.port(), getRequest("/"));
  EXPECT_EQ(framed.bytes, kPageBytes);

  // HEAD gets the same head and no body.
  Received head = fetch(loop, listener.port(), "HEAD /callback?state=St4te&code=c HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(head.bytes, kPageBytes.substr(0, kPageBytes.size() - 9));
  ASSERT_EQ(recorder.requests.size(), 2u);
  EXPECT_EQ(recorder.requests[1].method, "HEAD");
}

TEST(LoopbackListener, AnswersWhateverWayTheHandlerRepliesOrFails) {
  RunLoop loop;
  std::vector<std::string> reported;
  FailureCapture capture([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      reported.push_back(e.what());
    }
  });

  struct Case {
    const char* name;
    std::function<void(HttpReply)> handle;
    std::string statusLine;
    std::string body;
    std::size_t failuresReported;
  };
  const std::vector<Case> cases = {
      {"at once", [](HttpReply reply) { reply(kPage); }, "HTTP/1.1 200 OK\r\n", "<p>ok</p>", 0},
      {"later, from the loop",
       [&loop](HttpReply reply) { loop.post([reply] {
                                    reply(HttpResponse{404, {}, "gone"});
                                  }); },
       "HTTP/1.1 404 Not Found\r\n", "gone", 0},
      {"never (reply dropped)", [](HttpReply) {}, "HTTP/1.1 500 Internal Server Error\r\n",
       "500 Internal Server Error\n", 0},
      {"by throwing", [](HttpReply) { throw std::runtime_error("handler broke"); },
       "HTTP/1.1 500 Internal Server Error\r\n", "500 Internal Server Error\n", 1},
      {"with a header that would split the answer, then properly",
       [](HttpReply reply) {
         EXPECT_THROW(reply(HttpResponse{200, {{"X", "a\r\nSet-Cookie: s=1"}}, "x"}), std::invalid_argument);
         EXPECT_THROW(reply(HttpResponse{200, {{"Bad Name", "a"}}, "x"}), std::invalid_argument);
         EXPECT_THROW(reply(HttpResponse{99, {}, "x"}), std::invalid_argument);
         reply(HttpResponse{400, {}, "again"});
         EXPECT_THROW(reply(kPage), std::logic_error);
       },
       "HTTP/1.1 400 Bad Request\r\n", "again", 0},
  };
  for (const Case& c : cases) {
    reported.clear();
    LoopbackListener listener([&c](ReceivedRequest, HttpReply reply) { c.handle(std::move(reply)); });
    Received received = fetch(loop, listener.port(), getRequest("/callback"));
    EXPECT_TRUE(received.closed) << c.name;
    EXPECT_EQ(received.bytes.substr(0, c.statusLine.size()), c.statusLine) << c.name;
    EXPECT_NE(received.bytes.find("Content-Length: " + std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n"),
              std::string::npos)
        << c.name;
    EXPECT_TRUE(received.bytes.ends_with("\r\n\r\n" + c.body)) << c.name << ": " << received.bytes;
    EXPECT_EQ(received.bytes.find("Set-Cookie"), std::string::npos) << c.name;
    EXPECT_EQ(reported.size(), c.failuresReported) << c.name;
  }
}

TEST(LoopbackListener, ListensOn127001AndNoOtherAddress) {
  RunLoop loop;
  Recorder recorder;
  LoopbackListener listener(recorder.handler());
  EXPECT_TRUE(Client::connect("127.0.0.1", listener.port()).has_value());

  // Other addresses of this machine that stay on the loopback interface: a
  // listener bound to the wildcard address would answer on them.
  int probed = 0;
  for (const std::string other : {"127.0.0.2", "::1"}) {
    if (!canBind(other, 0, false)) continue;
    ++probed;
    EXPECT_FALSE(Client::connect(other, listener.port()).has_value()) << "reachable on " << other;
  }
  if (probed == 0) GTEST_SKIP() << "no other loopback address on this machine";
}

TEST(LoopbackListener, KeepsItsPortToItselfEvenAgainstAddressReuse) {
  RunLoop loop;
  Recorder recorder;
  LoopbackListener listener(recorder.handler());
  EXPECT_FALSE(canBind("127.0.0.1", listener.port(), false));
  EXPECT_FALSE(canBind("127.0.0.1", listener.port(), true));
  EXPECT_FALSE(canBind("0.0.0.0", listener.port(), true));

  LoopbackListener second(recorder.handler());
  EXPECT_NE(second.port(), listener.port());
}

TEST(LoopbackListener, DropsAClientThatDoesNotFinishItsRequestInTime) {
  RunLoop loop;
  Recorder recorder;
  LoopbackListenerOptions options;
  options.clientTimeLimit = Millis(300);
  LoopbackListener listener(recorder.handler(), options);

  std::optional<Client> silent = Client::connect("127.0.0.1", listener.port());
  ASSERT_TRUE(silent);
  Received fromSilent = silent->receiveUntilClosed();
  EXPECT_TRUE(fromSilent.closed);
  EXPECT_EQ(fromSilent.bytes, "");

  std::optional<Client> partial = Client::connect("127.0.0.1", listener.port());
  ASSERT_TRUE(partial);
  partial->send("GET /callback?state=x HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  Received fromPartial = partial->receiveUntilClosed();
  EXPECT_TRUE(fromPartial.closed);
  EXPECT_EQ(fromPartial.bytes, "");

  // Each byte arriving must not buy more time: the limit runs from accept.
  std::optional<Client> trickling = Client::connect("127.0.0.1", listener.port());
  ASSERT_TRUE(trickling);
  trickling->send("GET /callback HTTP/1.1\r\nX-Slow: ");
  bool dropped = false;
  for (int i = 0; i < 400 && !dropped; ++i) {
    std::this_thread::sleep_for(50ms);
    dropped = !trickling->send("x") || trickling->serverClosed();
  }
  EXPECT_TRUE(dropped) << "a trickling client kept its connection";

  // The slots are free again and nothing reached the handler.
  EXPECT_EQ(fetch(loop, listener.port(), getRequest("/after")).bytes, kPageBytes);
  ASSERT_EQ(recorder.requests.size(), 1u);
  EXPECT_EQ(recorder.requests[0].path, "/after");
}

TEST(LoopbackListener, DropsAConnectionWhoseRequestLineDoesNotArriveSoon) {
  RunLoop loop;
  Recorder recorder;
  LoopbackListenerOptions options;
  options.requestLineTimeLimit = Millis(200);
  // Far beyond the guard: only the request-line limit can end these.
  options.clientTimeLimit = Millis(10 * kGuard.count());
  LoopbackListener listener(recorder.handler(), options);
  struct Case {
    const char* what;
    std::string sent;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"half a request line", "GET /callback?state=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Client> client = Client::connect("127.0.0.1", listener.port());
    ASSERT_TRUE(client);
    if (!c.sent.empty()) client->send(c.sent);
    Received received = client->receiveUntilClosed();
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(received.bytes, "");
  }
  EXPECT_TRUE(recorder.requests.empty());
}

// Local programs can open connections faster than a browser sends its
// request; the newcomer takes the slot of the oldest still reading.
TEST(LoopbackListener, ServesARealRequestThroughAFloodOfIdleConnections) {
  RunLoop loop;
  Recorder recorder;
  LoopbackListener listener(recorder.handler());
  struct Case {
    const char* what;
    int connections;
    std::string sent;
  };
  const Case cases[] = {
      {"every slot silent", 16, ""},
      {"more silent connections than slots", 40, ""},
      {"slots with a request line and slow headers", 16, "GET /callback HTTP/1.1\r\nX-Slow: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Client> flood;
    for (int i = 0; i < c.connections; ++i) {
      std::optional<Client> idle = Client::connect("127.0.0.1", listener.port());
      ASSERT_TRUE(idle);
      if (!c.sent.empty()) idle->send(c.sent);
      flood.push_back(std::move(*idle));
    }
    EXPECT_EQ(fetch(loop, listener.port(), getRequest("/callback?state=real")).bytes, kPageBytes);
  }
  ASSERT_EQ(recorder.requests.size(), 3u);
  for (const ReceivedRequest& r : recorder.requests) EXPECT_EQ(r.path, "/callback");
}

TEST(LoopbackListener, AnswersBadRequestsItselfAndSkipsSmallBodies) {
  RunLoop loop;
  Recorder recorder;
  LoopbackListener listener(recorder.handler());

  struct Case {
    const char* name;
    std::string request;
    std::string statusLine;
    bool reachesHandler;
  };
  const std::vector<Case> cases = {
      {"request line over 8 KiB, with much more behind it", getRequest("/callback?state=" + std::string(40000, 'a')),
       "HTTP/1.1 414 URI Too Long\r\n", false},
      {"bare LF", "GET /callback HTTP/1.1\nHost: a\n\n", "HTTP/1.1 400 Bad Request\r\n", false},
      {"absolute-form target", "GET http://127.0.0.1/callback HTTP/1.1\r\nHost: a\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n", false},
      {"101 header lines",
       "GET /callback HTTP/1.1\r\nHost: a\r\n" +
           [] {
             std::string lines;
             for (int i = 0; i < 100; ++i) lines += "X-" + std::to_string(i) + ": v\r\n";
             return lines;
           }() +
           "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n", false},
      {"HTTP/2.0", "GET /callback HTTP/2.0\r\nHost: a\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported\r\n", false},
      {"chunked body", "POST /callback HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\n", false},
      {"announced body over the limit", "POST /callback HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\n",
       "HTTP/1.1 413 Content Too Large\r\n", false},
      {"small body", "POST /callback?state=x HTTP/1.1\r\nHost: a\r\nContent-Length: 11\r\n\r\nstate=x&a=b",
       "HTTP/1.1 200 OK\r\n", true},
  };
  int barrier = 0;
  for (const Case& c : cases) {
    recorder.requests.clear();
    Received received = fetch(loop, listener.port(), c.request);
    EXPECT_TRUE(received.closed) << c.name;
    // Unread request bytes must not turn the close into a reset, which
    // some systems let destroy the answer before the client reads it.
    EXPECT_FALSE(received.reset) << c.name;
    EXPECT_EQ(received.bytes.substr(0, c.statusLine.size()), c.statusLine) << c.name;
    EXPECT_NE(received.bytes.find("\r\nConnection: close\r\n\r\n"), std::string::npos) << c.name;

    // Requests are read in order on one thread, so once a later request
    // has reached the handler, an earlier one that was going to has too.
    std::string after = "/barrier" + std::to_string(++barrier);
    EXPECT_EQ(fetch(loop, listener.port(), getRequest(after)).bytes, kPageBytes) << c.name;
    std::vector<std::string> paths;
    for (const ReceivedRequest& r : recorder.requests) paths.push_back(r.method + " " + r.path);
    std::vector<std::string> expected;
    if (c.reachesHandler) expected.push_back("POST /callback");
    expected.push_back("GET " + after);
    EXPECT_EQ(paths, expected) << c.name;
  }
}

TEST(LoopbackListener, CloseDropsEveryConnectionAndNoHandlerCallFollows) {
  ManualLoop loop;
  Recorder recorder;
  recorder.hold = true;
  LoopbackListener listener(loop, recorder.handler());
  std::uint16_t port = listener.port();

  // One request whose handler has run and holds its reply...
  std::optional<Client> answered = Client::connect("127.0.0.1", port);
  ASSERT_TRUE(answered);
  answered->send(getRequest("/held"));
  ASSERT_TRUE(loop.waitForPosted(1));
  loop.runPosted();
  ASSERT_EQ(recorder.requests.size(), 1u);
  // ...one read completely, its handler call posted but not yet run...
  std::optional<Client> posted = Client::connect("127.0.0.1", port);
  ASSERT_TRUE(posted);
  posted->send(getRequest("/posted"));
  ASSERT_TRUE(loop.waitForPosted(1));
  // ...and one still sending.
  std::optional<Client> sending = Client::connect("127.0.0.1", port);
  ASSERT_TRUE(sending);
  sending->send("GET /sending HTTP/1.1\r\n");

  listener.close();
  EXPECT_FALSE(listener.isOpen());
  loop.runPosted();
  EXPECT_EQ(recorder.requests.size(), 1u) << "a handler call after close";
  recorder.held.at(0)(kPage);  // goes nowhere, harmlessly

  for (Client* c : {&*answered, &*posted, &*sending}) {
    Received r = c->receiveUntilClosed();
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.bytes, "");
  }
  EXPECT_FALSE(Client::connect("127.0.0.1", port).has_value());
  listener.close();
  EXPECT_FALSE(listener.isOpen());
}

TEST(LoopbackListener, RefusesConnectionsBeyondItsCapAndKeepsServing) {
  RunLoop loop;
  Recorder recorder;
  recorder.hold = true;
  LoopbackListenerOptions options;
  options.maxConnections = 4;
  LoopbackListener listener(recorder.handler(), options);

  std::vector<Client> holders;
  for (int i = 0; i < 4; ++i) {
    std::optional<Client> c = Client::connect("127.0.0.1", listener.port());
    ASSERT_TRUE(c);
    c->send(getRequest("/holder" + std::to_string(i)));
    holders.push_back(std::move(*c));
  }
  ASSERT_TRUE(loop.runUntil([&] { return recorder.requests.size() == 4; }, kGuard));

  for (int i = 0; i < 8; ++i) {
    std::optional<Client> extra = Client::connect("127.0.0.1", listener.port());
    ASSERT_TRUE(extra) << "the system's queue refused, not the listener";
    extra->send(getRequest("/extra"));
    Received r = extra->receiveUntilClosed();
    EXPECT_TRUE(r.closed) << "extra " << i;
    EXPECT_EQ(r.bytes, "") << "extra " << i;
  }

  // Those already in keep being served...
  for (HttpReply& reply : recorder.held) reply(kPage);
  for (Client& holder : holders) EXPECT_EQ(holder.receiveUntilClosed().bytes, kPageBytes);
  holders.clear();

  // ...and once they are gone, new clients are too. The listener sees the
  // holders leave on its own thread, so a new client may still find the
  // slots taken for a moment.
  recorder.hold = false;
  std::string answer;
  for (int attempt = 0; attempt < 100 && answer.empty(); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(20ms);
    answer = fetch(loop, listener.port(), getRequest("/after")).bytes;
  }
  EXPECT_EQ(answer, kPageBytes);
  std::vector<std::string> paths;
  for (const ReceivedRequest& r : recorder.requests) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/holder0", "/holder1", "/holder2", "/holder3", "/after"}));
}

TEST(LoopbackListener, ReportsAFailureToOpenAsSystemError) {
#ifdef _WIN32
  GTEST_SKIP() << "exhausting descriptors is a POSIX means";
#else
  RunLoop loop;
  {
    // UBSan checks a dynamic type the first time it meets it, with the help
    // of a descriptor of its own; meet these while descriptors are left.
    LoopbackListener warmUp([](ReceivedRequest, HttpReply) {});
    std::system_error probe(EMFILE, std::generic_category(), "probe");
    [[maybe_unused]] bool primed = probe.code() == std::errc::too_many_files_open && probe.what() != nullptr;
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<TestSocket> filler;
  for (;;) {
    TestSocket s(::dup(0));
    if (!s) break;
    filler.push_back(std::move(s));
  }
  try {
    LoopbackListener listener([](ReceivedRequest, HttpReply) {});
    ADD_FAILURE() << "opened a listener without a descriptor to spare";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::too_many_files_open) << e.what();
  }
  filler.clear();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  // With descriptors again it opens.
  LoopbackListener listener([](ReceivedRequest, HttpReply) {});
  EXPECT_NE(listener.port(), 0);
#endif
}

}  // namespace
}  // namespace sorvane
