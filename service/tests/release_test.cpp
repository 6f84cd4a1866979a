// api/v1/app/latest and the installer download.

#include <gtest/gtest.h>

#include <fstream>

#include "base/crypto.h"
#include "base/testing/temp_dir.h"
#include "service/tests/http_test_client.h"
#include "service/tests/raw_connection.h"
#include "service/tests/service_process.h"

namespace sorvane::service::testing {
namespace {

// Bytes of every value, NUL included, and larger than one socket buffer.
std::string installerBytes() {
  // 7919 is odd, so any 256 steps in a row give each byte value once: 0, 239, 222 and so on. The
  // largest product, about 2.4 billion, still fits in 32 unsigned bits.
  std::string bytes;
  for (std::uint32_t i = 0; i < 300'000; ++i) bytes.push_back(static_cast<char>((i * 7919u) % 256u));
  return bytes;
}

// Member order matters: writeInstaller uses dir and bytes while installer is being initialized,
// and service needs the finished file, so these must be declared in this order.
class ReleaseTest : public ::testing::Test {
 protected:
  ReleaseTest()
      : installer(writeInstaller()),
        service({"--test-mode", "--release-version", "1.3.0", "--release-file", installer.string(), "--release-notes",
                 "Faster suggestions."}) {}

  std::filesystem::path writeInstaller() {
    std::filesystem::path path = dir.path() / "Sorvane-Setup-1.3.0.exe";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // service starts.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  testing_support::TempDir dir;
  std::string bytes = installerBytes();
  std::filesystem::path installer;
  ServiceProcess service;
  HttpClient client;
};

TEST_F(ReleaseTest, AnnouncesSizeAndDigestOfTheBytesItServes) {
  HttpResult latest = client.get(service.url("api/v1/app/latest"));
  ASSERT_EQ(latest.status, 200) << latest.body;
  Json release = latest.json();
  EXPECT_EQ(release["version"], "1.3.0");
  EXPECT_EQ(release["notes"], "Faster suggestions.");
  EXPECT_EQ(release["url"], service.origin() + "/downloads/Sorvane-Setup-1.3.0.exe");
  EXPECT_EQ(release["size"], bytes.size());
  EXPECT_EQ(release["sha256"], toHex(Sha256::of(bytes)));

  // Following the announced link, instead of building one, proves that the link itself works.
  HttpResult download = client.get(release["url"]);
  ASSERT_EQ(download.status, 200);
  EXPECT_EQ(download.header("content-length"), std::to_string(bytes.size()));
  EXPECT_EQ(toHex(Sha256::of(download.body)), release["sha256"]);
  // A plain truth check keeps a failure from printing 300,000 binary bytes.
  EXPECT_TRUE(download.body == bytes);
}

TEST_F(ReleaseTest, ServesNothingButTheConfiguredFile) {
  // The targets include another spelling of the real file's path, encoded slashes and dots, a
  // trailing slash, other letter case and an encoded NUL. They go out over a raw connection
  // because an HTTP library may tidy up ".." before sending.
  for (const char* target :
       {"/downloads/other.exe", "/downloads/../downloads/Sorvane-Setup-1.3.0.exe", "/downloads/..%2F..%2Fetc%2Fpasswd",
        "/downloads/%2e%2e/%2e%2e/etc/passwd", "/downloads/", "/downloads/Sorvane-Setup-1.3.0.exe/",
        "/downloads/SORVANE-SETUP-1.3.0.EXE", "/downloads/Sorvane-Setup-1.3.0.exe%00.txt"}) {
    RawConnection connection(service.port());
    // "Connection: close" asks the service to end the stream, which is what lets readAll return.
    connection.send(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::string answer = connection.readAll();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 404 ") || answer.starts_with("HTTP/1.1 400 ")) << target << "\n"
                                                                                            << answer.substr(0, 80);
  }
}

TEST_F(ReleaseTest, AppliesFaultsToDownloads) {
  Json fault = {{"method", "GET"}, {"path", "downloads/Sorvane-Setup-1.3.0.exe"}, {"cutBody", true}};
  ASSERT_EQ(client.postJson(service.url("test/faults"), fault).status, 204);
  HttpClient downloader;
  HttpResult cut = downloader.get(service.url("downloads/Sorvane-Setup-1.3.0.exe"));
  // The announced length is larger than what arrives, which curl reports as a partial file; the
  // body stops after 150,000 of the 300,000 bytes.
  EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(cut.body, bytes.substr(0, bytes.size() / 2));

  // The fault is used up by one request, so the same download now succeeds.
  HttpResult whole = downloader.get(service.url("downloads/Sorvane-Setup-1.3.0.exe"));
  EXPECT_EQ(whole.code, CURLE_OK);
  EXPECT_TRUE(whole.body == bytes);
}

TEST(ReleaseAnnounced, CanAnnounceAnotherSizeOrDigestAndStillServesTheRealFile) {
  testing_support::TempDir dir;
  std::string bytes = installerBytes();
  std::filesystem::path installer = dir.path() / "Sorvane-Setup-1.3.0.exe";
  std::ofstream(installer, std::ios::binary) << bytes;
  // A SHA-256 digest has 64 hex digits, so this one has a valid form but does not belong to the
  // file.
  std::string digest(64, 'b');
  ServiceProcess service({"--release-version", "1.3.0", "--release-file", installer.string(), "--release-size", "17",
                          "--release-sha256", digest});
  HttpClient client;
  Json release = client.get(service.url("api/v1/app/latest")).json();
  EXPECT_EQ(release["size"], 17);
  EXPECT_EQ(release["sha256"], digest);
  // The announcement says 17 bytes, yet the download still delivers the full 300,000.
  HttpResult download = client.get(release["url"]);
  EXPECT_TRUE(download.body == bytes);

  // A size of zero has to stop the program at startup, with the option named in the error; this
  // call returns only after the process has ended.
  ExitResult refused = runServiceToExit({"--port", "0", "--release-size", "0"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.errorOutput.find("--release-size"), std::string::npos) << refused.errorOutput;
}

TEST(ReleaseAbsent, AnswersNoContentWhenNoReleaseIsConfigured) {
  // The default arguments turn on test mode but name no release.
  ServiceProcess service;
  HttpClient client;
  HttpResult latest = client.get(service.url("api/v1/app/latest"));
  EXPECT_EQ(latest.status, 204);
  EXPECT_TRUE(latest.body.empty());
  // A 204 answer carries no body and must not announce a length either.
  EXPECT_FALSE(latest.header("content-length"));
  EXPECT_EQ(client.get(service.url("downloads/Sorvane-Setup-1.3.0.exe")).status, 404);
}

TEST(ReleaseAbsent, RefusesToStartWhenTheReleaseFileIsMissing) {
  ExitResult result = runServiceToExit(
      {"--port", "0", "--release-version", "1.3.0", "--release-file", "/nonexistent/Sorvane-Setup.exe"});
  EXPECT_NE(result.status, 0);
  // The refusal has to come before the listening line, so a caller waiting for that line never
  // takes the service as started.
  EXPECT_EQ(result.output.find("listening"), std::string::npos);
  EXPECT_NE(result.errorOutput.find("release file"), std::string::npos) << result.errorOutput;
}

}  // namespace
}  // namespace sorvane::service::testing
