#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace sorvane::service::testing {

struct HttpResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  // The last value of a header, or none.
  std::optional<std::string> header(std::string_view lowerName) const;
  // The body parsed as JSON; a null value when it is not JSON.
  Json json() const;
  // The "error" object's "code", or empty.
  std::string errorCode() const;
};

// One curl easy handle, so that consecutive requests reuse one connection
// as a keep-alive client would. Redirects are not followed.
class HttpClient {
 public:
  HttpClient();

  HttpResult request(std::string_view method, const std::string& url, std::optional<std::string> body = std::nullopt,
                     std::vector<std::string> headers = {});
  HttpResult get(const std::string& url, std::vector<std::string> headers = {}) {
    return request("GET", url, std::nullopt, std::move(headers));
  }
  HttpResult post(const std::string& url, std::string body, std::vector<std::string> headers = {}) {
    return request("POST", url, std::move(body), std::move(headers));
  }
  HttpResult postJson(const std::string& url, const Json& body, std::vector<std::string> headers = {});

  // Bounds one whole request; 30 s unless changed.
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

 private:
  struct Cleanup {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
  };
  std::unique_ptr<CURL, Cleanup> curl_;
  std::chrono::milliseconds timeout_{30'000};
};

std::string bearer(std::string_view token);

}  // namespace sorvane::service::testing
