/*
 * Sends requests over one reused curl handle and gathers each answer into an HttpResult. While a
 * transfer runs, curl calls onHeader and onBody, which fill the result through the pointers that
 * request() set. A failed transfer does not throw: it is left in the result's code, and only
 * failures in setting up raise an exception. The result's readers then interpret the stored
 * headers and body on demand.
 */
#include "service/tests/http_test_client.h"

#include <stdexcept>

#include "service/http_message.h"

namespace sorvane::service::testing {

namespace {

struct ListCleanup {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Called once per received chunk, so it appends. Returning any other count would make curl abort
// the transfer.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Called once per header line, whose data is not NUL-terminated. "X-Pad: a\r\n" is stored as
// "x-pad" and "a"; the blank line that ends a head has no colon and is skipped.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* result = static_cast<HttpResult*>(user);
  std::string_view line(data, size * count);
  // Each new status line (after a 100 Continue, say) starts a new head.
  if (line.starts_with("HTTP/")) result->headers.clear();
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
    result->headers.emplace_back(toLowerAscii(line.substr(0, colon)), std::string(trimBlanks(value)));
  }
  return size * count;
}

}  // namespace

std::optional<std::string> HttpResult::header(std::string_view lowerName) const {
  std::optional<std::string> found;
  // Runs to the end without stopping at a match, so a repeated header yields its last value. Names
  // are stored in lower case, and the comparison is exact.
  for (const auto& [name, value] : headers) {
    if (name == lowerName) found = value;
  }
  return found;
}

Json HttpResult::json() const { return parseJson(body).value_or(Json()); }

std::string HttpResult::errorCode() const {
  Json j = json();
  const Json* error = objectMember(j, "error");
  return error ? stringMember(*error, "code").value_or("") : "";
}

HttpClient::HttpClient() : curl_(curl_easy_init()) {
  if (!curl_) throw std::runtime_error("curl_easy_init failed");
}

HttpResult HttpClient::request(std::string_view method, const std::string& url, std::optional<std::string> body,
                               std::vector<std::string> headers) {
  CURL* c = curl_.get();
  // Clears the previous request's options, such as NOBODY or a pointer to an old body, but keeps
  // open connections for reuse.
  curl_easy_reset(c);
  HttpResult result;
  std::unique_ptr<curl_slist, ListCleanup> list;
  for (const std::string& h : headers) {
    curl_slist* appended = curl_slist_append(list.get(), h.c_str());
    if (!appended) throw std::runtime_error("curl_slist_append failed");
    // Appending to a non-empty list returns the same head, so ownership is taken only once;
    // resetting to the same pointer again would free the list in use.
    if (!list) list.reset(appended);
  }
  const std::string methodText(method);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps proxy settings in the environment from diverting the requests.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &result);
  if (body) {
    // curl does not copy these bytes, so body must live until the transfer ends. The explicit size
    // lets it contain NUL bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  // NOBODY makes curl send HEAD and not wait for a body. A POST with a body needs no override,
  // because POSTFIELDS already selects it; for PUT with a body, only the method name is replaced.
  if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" && !(method == "POST" && body)) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, methodText.c_str());
  }
  result.code = curl_easy_perform(c);
  // Stays 0 when no response arrived.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  return result;
}

HttpResult HttpClient::postJson(const std::string& url, const Json& body, std::vector<std::string> headers) {
  headers.push_back("Content-Type: application/json; charset=utf-8");
  return post(url, dumpJson(body), std::move(headers));
}

std::string bearer(std::string_view token) { return "authorization: Bearer " + std::string(token); }

}  // namespace sorvane::service::testing
