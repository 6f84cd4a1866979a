#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "service/accounts.h"
#include "service/http_server.h"
#include "service/service_options.h"
#include "service/test_control.h"
#include "service/write_request.h"
#include "service/writer.h"

namespace sorvane::service {

// A published installer, read once at start.
struct Release {
  std::string version;
  std::string fileName;
  std::string notes;
  std::shared_ptr<const std::string> bytes;
  // Lower-case hexadecimal SHA-256 of `bytes`.
  std::string sha256;
  // What is announced: the real size and digest unless told otherwise.
  std::uint64_t announcedSize = 0;
  std::string announcedSha256;
};

// Reads the installer and computes its digest. Throws std::runtime_error
// when the file cannot be read or its name cannot be served.
Release loadRelease(const ReleaseOptions& options);

// The routes of the stand-in service. `handle` is called concurrently from
// connection threads.
class SorvaneService {
 public:
  // `origin` is scheme, host and port, without a trailing "/".
  SorvaneService(const ServiceOptions& options, std::string origin, std::unique_ptr<Writer> writer,
                 std::optional<Release> release);

  HttpResponse handle(const HttpRequest& request, ConnectionContext& connection);

 private:
  HttpResponse route(const HttpRequest& request);
  HttpResponse handleTestControl(const HttpRequest& request);

  HttpResponse me(const HttpRequest& request);
  HttpResponse connect(const HttpRequest& request);
  HttpResponse exchangeToken(const HttpRequest& request);
  HttpResponse signOut(const HttpRequest& request);
  HttpResponse write(const HttpRequest& request);
  HttpResponse latestRelease();
  HttpResponse download(const HttpRequest& request, std::string_view name);
  HttpResponse dashboard();

  std::optional<Account> signedInAccount(const HttpRequest& request) const;
  Json accountJson(const Account& account) const;

  const ServiceOptions options_;
  const std::string origin_;
  const std::unique_ptr<Writer> writer_;
  const std::optional<Release> release_;
  const WriteLimits writeLimits_;
  AccountStore accounts_;
  FaultQueue faults_;
  RequestStats stats_;
};

}  // namespace sorvane::service
