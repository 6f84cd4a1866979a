// Round trips of the HTTP client against the local sorvane-service: one
// client, as the app keeps it, sending the app's write request and its
// profile request. Also prints how many connections 100 sequential profile
// requests open (1 when the client reuses its connection).
//
// The service is the one at SORVANE_TEST_SERVICE, or else one started here.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/http_client.h"
#include "base/json.h"
#include "base/run_loop.h"
#include "base/unique_handle.h"

namespace sorvane {
namespace {

constexpr Millis kLimit{15000};
constexpr const char* kToken = "bench-token";

// -1 marks "no descriptor" because 0 is a valid one. The `::` in close() picks the system call;
// without it the function would call itself.
struct FdTraits {
  using Type = int;
  static Type invalid() noexcept { return -1; }
  static void close(Type fd) noexcept { ::close(fd); }
};
using UniqueFd = UniqueHandle<FdTraits>;

// A sorvane-service child process on a free port, stopped on destruction.
class ServiceProcess {
 public:
  // Starts the service with its standard output on a pipe and blocks until its first line names
  // the origin.
  ServiceProcess() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(writeEnd.get(), STDOUT_FILENO);
      ::execl(SORVANE_SERVICE_BINARY, SORVANE_SERVICE_BINARY, "--port", "0", "--test-mode", "--quiet",
              static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit leaves without running exit handlers or flushing the
      // stdio buffers copied from the parent.
      std::perror("cannot start " SORVANE_SERVICE_BINARY);
      ::_exit(127);
    }
    // The parent must drop its own write end: while it is open, a child that dies before printing
    // would never give end of file, and the read below would hang.
    writeEnd.reset();
    std::string line;
    char c;
    while (::read(readEnd.get(), &c, 1) == 1 && c != '\n') line += c;
    const std::string prefix = "listening on ";
    if (!line.starts_with(prefix)) {
      // A constructor that throws never gets its destructor run, so the child has to be ended
      // here.
      stop();
      throw std::runtime_error("the service did not report its port");
    }
    origin_ = line.substr(prefix.size());
    // Kept open for the life of the object: with no reader left, a later write by the child to its
    // output would raise SIGPIPE.
    output_ = std::move(readEnd);
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  ~ServiceProcess() { stop(); }

  const std::string& origin() const { return origin_; }

 private:
  // Waits for the child to exit, so no zombie is left. The guard makes a second call harmless:
  // kill with pid -1 would signal every process the user may signal.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  UniqueFd output_;
  std::string origin_;
};

// Set by main before any request is built. Paths are appended as they are, without a leading
// slash, so the origin has to end in one.
std::string& serviceOrigin() {
  static std::string origin;
  return origin;
}

struct Response {
  int status = 0;
  std::string body;
};

// `transfer` is taken by value so that the coroutine frame keeps it alive across both waits.
Task<Response> fetch(std::shared_ptr<HttpTransfer> transfer) {
  HttpResponseHead head = co_await transfer->head(kLimit);
  std::string body = co_await transfer->readBody(kLimit);
  co_return Response{head.status, std::move(body)};
}

Response roundTrip(RunLoop& loop, HttpClient& client, const HttpRequest& request) {
  Task<Response> task = fetch(client.open(request));
  // The head and the body may each take up to kLimit, so the loop gets 2 * 15 s = 30 s.
  if (!loop.runUntil([&] { return task.done(); }, kLimit * 2)) throw std::runtime_error("the request did not finish");
  return task.await_resume();
}

HttpRequest jsonPost(const std::string& path, const Json& body) {
  HttpRequest r;
  r.method = "POST";
  r.url = serviceOrigin() + path;
  r.headers = {{"Content-Type", "application/json; charset=utf-8"},
               {"Accept", "application/json"},
               {"Authorization", std::string("Bearer ") + kToken}};
  r.body = dumpJson(body);
  return r;
}

HttpRequest meRequest() {
  HttpRequest r;
  r.url = serviceOrigin() + "api/v1/me";
  r.headers = {{"Accept", "application/json"}, {"Authorization", std::string("Bearer ") + kToken}};
  return r;
}

void signIn(RunLoop& loop, HttpClient& client) {
  Response r = roundTrip(loop, client, jsonPost("test/session", Json{{"token", kToken}, {"name", "Bench"}}));
  if (r.status != 200) throw std::runtime_error("test/session answered " + std::to_string(r.status));
}

void runRoundTrips(benchmark::State& state, const HttpRequest& request) {
  // Declared before the client, so that the loop outlives it: locals are destroyed in reverse
  // order.
  RunLoop loop;
  std::unique_ptr<HttpClient> client = HttpClient::create(loop, {Millis(15000), "Sorvane-Bench/1.0"});
  signIn(loop, *client);
  roundTrip(loop, *client, request);  // opens the connection outside the timing
  std::size_t bytes = 0;
  for (auto _ : state) {
    Response r = roundTrip(loop, *client, request);
    if (r.status != 200) {
      // SkipWithError only marks the run as failed; the break is what leaves the loop.
      state.SkipWithError(("status " + std::to_string(r.status) + ": " + r.body).c_str());
      break;
    }
    bytes = r.body.size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_WriteRoundTrip(benchmark::State& state) {
  runRoundTrips(state, jsonPost("api/v1/write", Json{{"action", "fixGrammar"},
                                                     {"text",
                                                      "I recieved teh notes about the budget meeting "
                                                      "tomorow and will send the report definately soon."}}));
}
BENCHMARK(BM_WriteRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_MeRoundTrip(benchmark::State& state) { runRoundTrips(state, meRequest()); }
BENCHMARK(BM_MeRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The requests go one after another through one client, since each roundTrip finishes before the
// next begins; overlapping ones could need more than one connection.
void reportConnectionReuse() {
  RunLoop loop;
  std::unique_ptr<HttpClient> client = HttpClient::create(loop, {Millis(15000), "Sorvane-Bench/1.0"});
  signIn(loop, *client);
  HttpRequest reset;
  reset.method = "POST";
  reset.url = serviceOrigin() + "test/reset";
  roundTrip(loop, *client, reset);
  for (int i = 0; i < 100; ++i) roundTrip(loop, *client, meRequest());
  HttpRequest stats;
  stats.url = serviceOrigin() + "test/stats";
  std::optional<Json> counts = parseJson(roundTrip(loop, *client, stats).body);
  if (!counts || !(*counts)["connections"].is_number()) throw std::runtime_error("test/stats is not readable");
  std::printf("connections opened for 100 sequential me calls: %s\n", dumpJson((*counts)["connections"]).c_str());
  std::fflush(stdout);
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    // Declared outside the `if` so that a child started here lives through all the benchmarks.
    // Leaving the try block stops it, also when an exception is thrown.
    std::optional<sorvane::ServiceProcess> service;
    // A variable set to the empty string counts as unset.
    if (const char* origin = std::getenv("SORVANE_TEST_SERVICE"); origin && *origin) {
      sorvane::serviceOrigin() = origin;
    } else {
      service.emplace();
      sorvane::serviceOrigin() = service->origin();
    }
    sorvane::reportConnectionReuse();
    // The benchmarks build their URLs when they run, so serviceOrigin() has to be set first.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "http_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
