// Feeds arbitrary bytes to the HTTP request reader whole and in two splits
// chosen from the input itself (so that a crash reproduces from its file).
// Every way of feeding must end the same; what the reader accepts must keep
// its promises.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_request_reader.h"
#include "base/utf.h"

using namespace sorvane;

namespace {

// Aborting is what makes libFuzzer treat the input as a crash and save it.
void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "http request fuzzer: %s\n", what);
    std::abort();
  }
}

// What a reader reports after its last piece. The defaulted equality covers all three fields, so a
// split that changes even one header counts as a difference.
struct Result {
  HttpRequestReader::Outcome outcome;
  int status;
  ReceivedRequest request;
  bool operator==(const Result&) const = default;
};

// Feeds a fresh reader the pieces between the cuts, then the rest. The cuts must ascend and stay
// within the input, or the piece lengths would be wrong. With 10 bytes and cuts 3, 3 and 8, the
// pieces hold 3, 0, 5 and 2 bytes. Feeding continues even after the reader has finished, so later
// pieces must not alter the outcome.
Result read(std::string_view input, const std::vector<std::size_t>& cuts, const HttpLimits& limits) {
  HttpRequestReader reader(limits);
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    reader.feed(input.substr(from, cut - from));
    from = cut;
  }
  reader.feed(input.substr(from));
  return {reader.outcome(), reader.errorStatus(), reader.request()};
}

// The seed is mixed into the starting value, so one input gets different cuts for different seeds
// but the same cuts on every run.
std::uint64_t fnv1a(std::string_view s, std::uint64_t seed) {
  std::uint64_t h = 1469598103934665603ull ^ seed;
  for (char c : s) {
    // Without the cast, a byte above 127 could be sign-extended and flip the upper bits too.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// `count` ascending cut positions inside the input.
std::vector<std::size_t> cutsFor(std::string_view input, std::uint64_t seed, int count) {
  std::vector<std::size_t> cuts;
  std::uint64_t h = fnv1a(input, seed);
  std::size_t from = 0;
  for (int i = 0; i < count; ++i) {
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    std::size_t room = input.size() - from;
    // The high bits are used because the low bits of such a generator repeat in short cycles.
    // Taking the remainder by room + 1 allows an empty piece and a cut at the very end: from 4 in
    // a 10-byte input, room is 6 and the cut falls between 4 and 10.
    std::size_t cut = from + (room == 0 ? 0 : static_cast<std::size_t>((h >> 33) % (room + 1)));
    cuts.push_back(cut);
    from = cut;
  }
  return cuts;
}

// Checks one outcome against what callers may rely on. Unfinished and refused requests return
// early; the checks after the switch apply to complete ones only.
void checkPromises(const Result& r, const HttpLimits& limits) {
  switch (r.outcome) {
    case HttpRequestReader::Outcome::needMore:
      check(r.status == 0, "status without an error");
      return;
    case HttpRequestReader::Outcome::error:
      check(r.status == 400 || r.status == 413 || r.status == 414 || r.status == 431 || r.status == 501 ||
                r.status == 505,
            "unexpected error status");
      check(r.request == ReceivedRequest{}, "a refused request left fields behind");
      return;
    case HttpRequestReader::Outcome::complete:
      break;
  }
  const ReceivedRequest& q = r.request;
  check(r.status == 0, "status on a complete request");
  check(q.version == "HTTP/1.0" || q.version == "HTTP/1.1", "other version accepted");
  // The 10 stands for the two spaces and the eight characters of the version. With a limit of 48,
  // method and target may total 38 characters.
  check(!q.method.empty() && q.method.size() + q.target.size() + 10 <= limits.maxRequestLine, "request line too long");
  check(!q.target.empty() && q.target.front() == '/', "target not origin-form");
  check(q.target.find('#') == std::string::npos, "fragment accepted");
  check(isValidUtf8(q.path), "path is not valid UTF-8");
  for (const auto& [name, value] : q.queryParameters) {
    check(isValidUtf8(name) && isValidUtf8(value), "query parameter is not valid UTF-8");
  }
  // Decoding the raw query again must give the stored parameters, so the two fields cannot drift
  // apart.
  check(decodeQuery(q.query) == q.queryParameters, "query parameters differ from the query");
  check(q.headers.size() <= limits.maxHeaderLines, "too many header lines");
  std::size_t headerBytes = 0;
  // A colon and a CRLF are the least that a header line adds to its name and value, hence 3: "X"
  // with "a" counts as 5.
  for (const auto& [name, value] : q.headers) headerBytes += name.size() + value.size() + 3;
  check(headerBytes <= limits.maxHeaderBytes, "header section too large");
  // Whatever the reader accepts in a header can be written back without
  // splitting an answer (formatHttpResponse throws otherwise).
  std::string echoed = formatHttpResponse(HttpResponse{200, q.headers, q.path});
  // The path serves as the body here, so the answer must end with the blank line and exactly that
  // text.
  check(echoed.ends_with("\r\n\r\n" + q.path), "answer not framed as expected");
}

std::vector<std::string> seeds() {
  return {
      "GET /callback?state=Zm9vYmFy&code=a%2Bb+c&code=%E2%82%AC HTTP/1.1\r\nHost: 127.0.0.1:50123\r\n"
      "User-Agent: Mozilla/5.0\r\nAccept: text/html\r\n\r\n",
      "GET /callback?state=x&error=access_denied HTTP/1.0\r\n\r\n",
      "POST /callback HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhelloGET / HTTP/1.1\r\n",
      "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
      "GET /%zz%4?a=%FF&b=%C3&=x&&y HTTP/1.1\r\nHost: a\r\nX: a\r\n b\r\n\r\n",
  };
}

}  // namespace

// With SORVANE_FUZZ_SEED_DIR set, writes the seeds into that folder before
// libFuzzer reads its corpus.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("SORVANE_FUZZ_SEED_DIR")) {
    int n = 0;
    for (const std::string& seed : seeds()) {
      // The folder must already exist, since ofstream does not create it. Truncating lets a
      // repeated run overwrite its earlier seeds.
      std::ofstream out(std::string(dir) + "/seed-" + std::to_string(n++), std::ios::binary | std::ios::trunc);
      out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The default limits, and small ones that short inputs can reach.
  const HttpLimits tight{.maxRequestLine = 48, .maxHeaderBytes = 64, .maxHeaderLines = 3, .maxIgnoredBody = 8};
  for (const HttpLimits& limits : {HttpLimits{}, tight}) {
    // The unsplit run is the reference for both split runs, which must match it in outcome, status
    // and request under the same limits.
    Result whole = read(input, {}, limits);
    checkPromises(whole, limits);
    check(read(input, cutsFor(input, 1, 1), limits) == whole, "one split changed the outcome");
    check(read(input, cutsFor(input, 2, 5), limits) == whole, "five splits changed the outcome");
  }
  return 0;
}
