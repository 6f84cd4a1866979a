// sorvane-service: the local stand-in for the Sorvane web service.

#include <curl/curl.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "service/chat_writer.h"
#include "service/http_server.h"
#include "service/offline_writer.h"
#include "service/service_options.h"
#include "service/sorvane_service.h"

using namespace sorvane::service;

namespace {

// Handed to parseCommandLine as its lookup. An unset variable gives nullopt, while one set to
// nothing gives an empty string.
std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The base URL alone decides which writer is built; parseCommandLine has already refused a URL
// without a model. If the key variable is unset, apiKey keeps its default. The chat writer is
// given `stopping`, so the flag has to outlive it.
std::unique_ptr<Writer> makeWriter(const ServiceOptions& options, const std::atomic<bool>& stopping) {
  if (options.llmBaseUrl.empty()) return std::make_unique<OfflineWriter>();
  ChatEndpoint endpoint;
  endpoint.baseUrl = options.llmBaseUrl;
  endpoint.model = options.llmModel;
  if (const char* key = std::getenv(options.llmKeyEnv.c_str())) endpoint.apiKey = sorvane::SecureBuffer(key);
  return std::make_unique<ChatWriter>(std::move(endpoint), stopping);
}

int run(const ServiceOptions& options) {
  // Threads inherit this mask, so only sigwait below ever sees these
  // signals and shutdown runs on the main thread, outside any handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  // Declared ahead of service and server, so it is destroyed after both.
  std::atomic<bool> stopping{false};
  std::optional<Release> release;
  // Done before the server binds, so an exception here ends run() before a port is taken.
  if (options.release) release = loadRelease(*options.release);

  // Declared before the server so that it outlives the connection threads.
  std::optional<SorvaneService> service;
  HttpServerOptions serverOptions;
  serverOptions.port = options.port;
  serverOptions.maxBodyBytes = options.maxBodyBytes;
  // The constructor already binds and listens, so port() below returns the real number even when
  // the option was 0.
  HttpServer server(serverOptions);
  std::string origin = options.origin.empty() ? "http://127.0.0.1:" + std::to_string(server.port()) : options.origin;
  // Filled in late because the default origin needs the bound port, but before start(), since the
  // handler dereferences it from connection threads.
  service.emplace(options, origin, makeWriter(options, stopping), std::move(release));
  server.start([&service](const HttpRequest& request, ConnectionContext& connection) {
    return service->handle(request, connection);
  });

  // Tests and scripts read this first line to learn the port.
  std::printf("listening on http://127.0.0.1:%u/\n", static_cast<unsigned>(server.port()));
  // Piped stdout is normally block-buffered; without the flush a waiting script would not see the
  // port while this thread sits in sigwait.
  std::fflush(stdout);
  if (!options.quiet) {
    std::fprintf(stderr, "sorvane-service: origin %s; suggestions from the %s%s\n", origin.c_str(),
                 options.llmBaseUrl.empty() ? "offline demo writer" : "chat-completions endpoint",
                 options.testMode ? "; test control API on" : "");
  }

  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
  if (!options.quiet) std::fprintf(stderr, "sorvane-service: stopping on signal %d\n", received);
  // Raised before stop(), which joins the connection threads, so code watching the flag can notice
  // it during the join.
  stopping = true;
  server.stop();
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  CommandLine commandLine = parseCommandLine(args, environmentValue);
  if (commandLine.help) {
    std::fputs(usageText().c_str(), stdout);
    return EXIT_SUCCESS;
  }
  // Checked after help, which also leaves options empty. Exit status 2 sets usage errors apart
  // from failures at run time.
  if (!commandLine.options) {
    std::fprintf(stderr, "sorvane-service: %s\n\n%s", commandLine.error.c_str(), usageText().c_str());
    return 2;
  }
  // Must run before any thread exists.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fprintf(stderr, "sorvane-service: curl_global_init failed\n");
    return EXIT_FAILURE;
  }
  // Stays a failure if run() throws; catching here lets the curl cleanup still happen, after run()
  // has destroyed the server and writer.
  int status = EXIT_FAILURE;
  try {
    status = run(*commandLine.options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sorvane-service: %s\n", e.what());
  }
  curl_global_cleanup();
  return status;
}
