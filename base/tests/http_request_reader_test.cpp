/*
 * Feeds raw bytes to HttpRequestReader and checks either the request it gives or the status it
 * refuses with. The reader answers needMore until the request ends, then complete or error, and
 * both of these stay whatever is fed later. readWhole hands over a request in one piece, while
 * other tests split it to show that the pieces make no difference. Tables list accepted and
 * refused requests, and small builders produce requests that meet a size limit exactly or exceed
 * it by one.
 */
#include "base/http_request_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace sorvane {
namespace {

using Outcome = HttpRequestReader::Outcome;

// Packs several decoding rules into one request: %62 is "b" in the path, %2B is a plus, a bare
// plus is a space, and the three bytes E2 82 AC form one character. It also has a repeated
// parameter, a header name in lower case, blanks around a value and an empty value.
const std::string kCallback =
    "GET /call%62ack?state=s%2B1&code=a+b&code=%E2%82%AC HTTP/1.1\r\n"
    "Host: 127.0.0.1:50123\r\n"
    "User-Agent: Mozilla/5.0 (X11)\r\n"
    "accept-language:   en-GB,en;q=0.9  \r\n"
    "X-Empty:\r\n"
    "\r\n";

// The result of feed() can be dropped because outcome() gives it again on the returned reader.
HttpRequestReader readWhole(std::string_view raw, HttpLimits limits = {}) {
  HttpRequestReader reader(limits);
  reader.feed(raw);
  return reader;
}

// Lets a table say what a failed expectation was about.
std::string printable(std::string_view raw) {
  std::string out;
  // Looks at the first 80 bytes only, so that requests of many kilobytes do not flood the output.
  for (char c : raw.substr(0, 80)) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      const char* hex = "0123456789abcdef";
      // The cast matters where char is signed: 0xC3 would be negative there and index outside the
      // digits. As an unsigned value, 0x1b gives 1 and 11, printed as \x1b.
      auto b = static_cast<unsigned char>(c);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

TEST(HttpRequestReader, GivesTheFieldsOfACallbackRequest) {
  HttpRequestReader reader = readWhole(kCallback);
  ASSERT_EQ(reader.outcome(), Outcome::complete);
  EXPECT_EQ(reader.errorStatus(), 0);
  const ReceivedRequest& r = reader.request();
  EXPECT_EQ(r.method, "GET");
  // The target and the query keep the bytes as received; only the path and queryParameters are
  // decoded.
  EXPECT_EQ(r.target, "/call%62ack?state=s%2B1&code=a+b&code=%E2%82%AC");
  EXPECT_EQ(r.path, "/callback");
  EXPECT_EQ(r.query, "state=s%2B1&code=a+b&code=%E2%82%AC");
  EXPECT_EQ(r.queryParameters, (HttpFields{{"state", "s+1"}, {"code", "a b"}, {"code", "\xE2\x82\xAC"}}));
  // A repeated name gives its first value here; the later one is found only in queryParameters.
  EXPECT_EQ(r.queryValue("code"), "a b");
  // Parameter names are compared with case, unlike header names further down.
  EXPECT_EQ(r.queryValue("Code"), std::nullopt);
  EXPECT_EQ(r.queryValue("error"), std::nullopt);
  EXPECT_EQ(r.version, "HTTP/1.1");
  // Names keep the spelling they were sent with, while blanks around values are removed.
  EXPECT_EQ(r.headers, (HttpFields{{"Host", "127.0.0.1:50123"},
                                   {"User-Agent", "Mozilla/5.0 (X11)"},
                                   {"accept-language", "en-GB,en;q=0.9"},
                                   {"X-Empty", ""}}));
  EXPECT_EQ(r.header("HOST"), "127.0.0.1:50123");
  EXPECT_EQ(r.header("Accept-Language"), "en-GB,en;q=0.9");
  // A header that is present but empty gives an empty text, and one that is absent gives nullopt.
  EXPECT_EQ(r.header("x-empty"), "");
  EXPECT_EQ(r.header("Cookie"), std::nullopt);
}

TEST(HttpRequestReader, ReadsTheSameRequestWhereverTheBytesAreSplit) {
  // Copied, because the reader it comes from is gone after this statement.
  const ReceivedRequest whole = readWhole(kCallback).request();
  // Both ends are included: at 0 the first feed is empty, and at the full size the second one is.
  for (std::size_t split = 0; split <= kCallback.size(); ++split) {
    HttpRequestReader reader;
    Outcome first = reader.feed(std::string_view(kCallback).substr(0, split));
    // Only the last byte of the blank line completes the request, so each earlier split must ask
    // for more.
    EXPECT_EQ(first, split == kCallback.size() ? Outcome::complete : Outcome::needMore) << "split at " << split;
    EXPECT_EQ(reader.feed(std::string_view(kCallback).substr(split)), Outcome::complete) << "split at " << split;
    EXPECT_EQ(reader.request(), whole) << "split at " << split;
  }

  HttpRequestReader bytewise;
  for (std::size_t i = 0; i < kCallback.size(); ++i) {
    // One byte at a time also separates each CR from its LF and cuts percent sequences apart.
    Outcome outcome = bytewise.feed(std::string_view(&kCallback[i], 1));
    ASSERT_EQ(outcome, i + 1 == kCallback.size() ? Outcome::complete : Outcome::needMore) << "byte " << i;
  }
  EXPECT_EQ(bytewise.request(), whole);
}

TEST(HttpRequestReader, AcceptsTheseRequests) {
  struct Case {
    const char* name;
    std::string raw;
    std::string method;
    std::string path;
    std::string version;
  };
  // Requests at the edge of what is allowed: HTTP/1.0 may lack Host, browsers send some characters
  // unescaped, and repeated Content-Length values count as one when they agree. In the last row
  // all of them say 2, and two body bytes follow.
  const std::vector<Case> cases = {
      {"HTTP/1.0 without Host", "GET /callback HTTP/1.0\r\n\r\n", "GET", "/callback", "HTTP/1.0"},
      {"HTTP/1.0 with Host", "GET / HTTP/1.0\r\nHost: a\r\n\r\n", "GET", "/", "HTTP/1.0"},
      {"other method", "POST /callback HTTP/1.1\r\nHost: a\r\n\r\n", "POST", "/callback", "HTTP/1.1"},
      {"token method", "M-SEARCH / HTTP/1.1\r\nHost: a\r\n\r\n", "M-SEARCH", "/", "HTTP/1.1"},
      {"empty query", "GET /callback? HTTP/1.1\r\nHost: a\r\n\r\n", "GET", "/callback", "HTTP/1.1"},
      {"characters browsers leave raw in a query", "GET /a;b?x=[1]|{2}^`'\"<> HTTP/1.1\r\nHost: a\r\n\r\n", "GET",
       "/a;b", "HTTP/1.1"},
      {"tab and obs-text in a value", "GET / HTTP/1.1\r\nHost: a\r\nX-V: a\tb \xC3\xA9\r\n\r\n", "GET", "/",
       "HTTP/1.1"},
      {"Content-Length 0", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", "POST", "/", "HTTP/1.1"},
      {"agreeing Content-Length list",
       "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 2, 2\r\ncontent-length: 2\r\n\r\nab", "POST", "/", "HTTP/1.1"},
  };
  for (const Case& c : cases) {
    HttpRequestReader reader = readWhole(c.raw);
    ASSERT_EQ(reader.outcome(), Outcome::complete) << c.name << " (status " << reader.errorStatus() << ")";
    EXPECT_EQ(reader.request().method, c.method) << c.name;
    EXPECT_EQ(reader.request().path, c.path) << c.name;
    EXPECT_EQ(reader.request().version, c.version) << c.name;
  }
}

// 400 stands for a malformed request, 413 for a declared body that is too long, 501 for a transfer
// coding the reader does not handle, and 505 for a well-formed version other than 1.0 and 1.1.
TEST(HttpRequestReader, RefusesTheseRequestsWithTheFittingStatus) {
  struct Case {
    const char* name;
    std::string raw;
    int status;
  };
  // Added to rows that are about something else, so that a missing Host is not what gets them
  // refused.
  const std::string host = "Host: a\r\n";
  // The rows with a NUL give an explicit length, as the literal would otherwise end there: "GET
  // /a", the NUL, "b HTTP/1.1" and the line end make 19 bytes. The rows with status 413 contain no
  // body, so the declared length alone must be enough. A number beyond 64 bits counts as too long,
  // not as malformed.
  const std::vector<Case> cases = {
      {"bare LF after the request line", "GET / HTTP/1.1\n" + host + "\r\n", 400},
      {"bare LF after a header", "GET / HTTP/1.1\r\nHost: a\n\r\n", 400},
      {"bare LF ending the head", "GET / HTTP/1.1\r\n" + host + "\n", 400},
      {"CR not followed by LF", "GET / HTTP/1.1\r\nHost: a\rX: b\r\n\r\n", 400},
      {"leading blank line", "\r\nGET / HTTP/1.1\r\n" + host + "\r\n", 400},
      {"NUL in the request line", std::string("GET /a\0b HTTP/1.1\r\n", 19) + host + "\r\n", 400},
      {"NUL in a header value", "GET / HTTP/1.1\r\n" + host + std::string("X: a\0b\r\n\r\n", 10), 400},
      {"TAB in the request line", "GET\t/ HTTP/1.1\r\n" + host + "\r\n", 400},
      {"control character in the target", "GET /\x01 HTTP/1.1\r\n" + host + "\r\n", 400},
      {"DEL in the target", "GET /\x7f HTTP/1.1\r\n" + host + "\r\n", 400},
      {"raw UTF-8 in the target", "GET /\xC3\xA9 HTTP/1.1\r\n" + host + "\r\n", 400},
      {"control character in a header value", "GET / HTTP/1.1\r\n" + host + "X: a\x1b[0m\r\n\r\n", 400},
      {"obs-fold", "GET / HTTP/1.1\r\n" + host + "X: a\r\n  b\r\n\r\n", 400},
      {"blank before the first header", "GET / HTTP/1.1\r\n Host: a\r\n\r\n", 400},
      {"header line without colon", "GET / HTTP/1.1\r\n" + host + "NoColon\r\n\r\n", 400},
      {"blank before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
      {"empty header name", "GET / HTTP/1.1\r\n" + host + ": a\r\n\r\n", 400},
      {"separator in a header name", "GET / HTTP/1.1\r\n" + host + "X(y): a\r\n\r\n", 400},
      {"absolute-form target", "GET http://127.0.0.1/callback HTTP/1.1\r\n" + host + "\r\n", 400},
      {"authority-form target", "CONNECT 127.0.0.1:80 HTTP/1.1\r\n" + host + "\r\n", 400},
      {"asterisk-form target", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", 400},
      {"fragment in the target", "GET /callback#x HTTP/1.1\r\n" + host + "\r\n", 400},
      {"no version", "GET /\r\n\r\n", 400},
      {"two blanks", "GET  / HTTP/1.1\r\n" + host + "\r\n", 400},
      {"trailing blank", "GET / HTTP/1.1 \r\n" + host + "\r\n", 400},
      {"empty method", " / HTTP/1.1\r\n" + host + "\r\n", 400},
      {"separator in the method", "G(T / HTTP/1.1\r\n" + host + "\r\n", 400},
      {"lower-case protocol", "GET / http/1.1\r\n" + host + "\r\n", 400},
      {"malformed version", "GET / HTTP/11\r\n" + host + "\r\n", 400},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n" + host + "\r\n", 505},
      {"HTTP/1.2", "GET / HTTP/1.2\r\n" + host + "\r\n", 505},
      {"HTTP/0.9", "GET / HTTP/0.9\r\n" + host + "\r\n", 505},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two Host headers", "GET / HTTP/1.1\r\n" + host + "host: b\r\n\r\n", 400},
      {"two Host headers in HTTP/1.0", "GET / HTTP/1.0\r\n" + host + host + "\r\n", 400},
      {"chunked body", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 501},
      {"chunked and Content-Length",
       "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", 400},
      {"Transfer-Encoding in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"Content-Length not a number", "POST / HTTP/1.1\r\n" + host + "Content-Length: abc\r\n\r\n", 400},
      {"Content-Length with sign", "POST / HTTP/1.1\r\n" + host + "Content-Length: +5\r\n\r\n", 400},
      {"Content-Length negative", "POST / HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n", 400},
      {"Content-Length empty", "POST / HTTP/1.1\r\n" + host + "Content-Length:\r\n\r\n", 400},
      {"disagreeing Content-Length list", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1, 2\r\n\r\n", 400},
      {"disagreeing Content-Length fields",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"body over the limit", "POST / HTTP/1.1\r\n" + host + "Content-Length: 8193\r\n\r\n", 413},
      {"length beyond 64 bits", "POST / HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
  };
  for (const Case& c : cases) {
    HttpRequestReader reader = readWhole(c.raw);
    EXPECT_EQ(reader.outcome(), Outcome::error) << c.name << ": " << printable(c.raw);
    EXPECT_EQ(reader.errorStatus(), c.status) << c.name << ": " << printable(c.raw);
  }
}

// Builds requests whose measured part is exactly `size` bytes.
std::string requestLineOf(std::size_t size) {
  const std::string fixed = "GET / HTTP/1.1";
  // The measured part excludes the line end. The fixed text has 14 bytes, so a size of 20 adds 6
  // letters to the path. A size below 14 would wrap around in the subtraction.
  return "GET /" + std::string(size - fixed.size(), 'a') + " HTTP/1.1";
}

std::string headersOf(std::size_t bytes) {
  // "Host: a\r\n" (9) plus one padding line "X-Pad: ...\r\n" (at least 9).
  const std::string host = "Host: a\r\n";
  // Line ends are counted, but the blank line that closes the head is not. For 30 bytes the
  // padding is 30 - 9 - 9 = 12 letters. `bytes` must be at least 18, or the subtraction wraps
  // around.
  return host + "X-Pad: " + std::string(bytes - host.size() - 9, 'p') + "\r\n";
}

// Host is the first line, so counting starts at 1: for 3 the result is Host, X-1 and X-2. At least
// one line comes out, even for 0.
std::string headerLinesOf(std::size_t lines) {
  std::string out = "Host: a\r\n";
  for (std::size_t i = 1; i < lines; ++i) out += "X-" + std::to_string(i) + ": v\r\n";
  return out;
}

TEST(HttpRequestReader, HoldsEachLimitJustUnderAndRefusesJustOver) {
  const HttpLimits limits;
  // The table below spells these numbers out, so changed defaults stop the test here with a clear
  // message.
  ASSERT_EQ(limits.maxRequestLine, 8192u);
  ASSERT_EQ(limits.maxHeaderBytes, 16384u);
  ASSERT_EQ(limits.maxHeaderLines, 100u);
  ASSERT_EQ(limits.maxIgnoredBody, 8192u);

  // A pair of requests around one limit: the first must be accepted and the second refused with
  // `status`.
  struct Case {
    const char* name;
    std::string atLimit;
    std::string overLimit;
    int status;
  };
  // In the rows that are never ended, the part over the limit has no line end. The reader must
  // refuse as soon as the limit is passed instead of asking for more, or a sender could make it
  // store data without bound.
  const std::vector<Case> cases = {
      {"request line", requestLineOf(8192) + "\r\nHost: a\r\n\r\n", requestLineOf(8193) + "\r\nHost: a\r\n\r\n", 414},
      {"request line never ended", requestLineOf(8192) + "\r\nHost: a\r\n\r\n", requestLineOf(8192) + "aaaa", 414},
      {"header bytes", "GET / HTTP/1.1\r\n" + headersOf(16384) + "\r\n",
       "GET / HTTP/1.1\r\n" + headersOf(16385) + "\r\n", 431},
      {"header line never ended", "GET / HTTP/1.1\r\n" + headersOf(16384) + "\r\n",
       "GET / HTTP/1.1\r\nHost: a\r\nX-Pad: " + std::string(16384, 'p'), 431},
      {"header lines", "GET / HTTP/1.1\r\n" + headerLinesOf(100) + "\r\n",
       "GET / HTTP/1.1\r\n" + headerLinesOf(101) + "\r\n", 431},
      {"ignored body", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 8192\r\n\r\n" + std::string(8192, 'b'),
       "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 8193\r\n\r\n" + std::string(8193, 'b'), 413},
  };
  for (const Case& c : cases) {
    HttpRequestReader under = readWhole(c.atLimit, limits);
    EXPECT_EQ(under.outcome(), Outcome::complete) << c.name << " at the limit, status " << under.errorStatus();
    HttpRequestReader over = readWhole(c.overLimit, limits);
    EXPECT_EQ(over.outcome(), Outcome::error) << c.name << " over the limit";
    EXPECT_EQ(over.errorStatus(), c.status) << c.name << " over the limit";
  }

  // Smaller limits are honoured as given.
  HttpLimits tight{.maxRequestLine = 20, .maxHeaderBytes = 30, .maxHeaderLines = 2, .maxIgnoredBody = 3};
  EXPECT_EQ(readWhole(requestLineOf(20) + "\r\nHost: a\r\n\r\n", tight).outcome(), Outcome::complete);
  EXPECT_EQ(readWhole(requestLineOf(21) + "\r\nHost: a\r\n\r\n", tight).errorStatus(), 414);
  EXPECT_EQ(readWhole("GET / HTTP/1.1\r\n" + headersOf(30) + "\r\n", tight).outcome(), Outcome::complete);
  EXPECT_EQ(readWhole("GET / HTTP/1.1\r\n" + headersOf(31) + "\r\n", tight).errorStatus(), 431);
  // These lines take 9 + 8 + 8 = 25 bytes, within the limit of 30, so only the number of lines is
  // exceeded.
  EXPECT_EQ(readWhole("GET / HTTP/1.1\r\n" + headerLinesOf(3) + "\r\n", tight).errorStatus(), 431);
  // The two header lines take 19 + 9 = 28 bytes and the body 3, so this request stays within all
  // four tight limits.
  EXPECT_EQ(readWhole("POST / HTTP/1.1\r\nContent-Length: 3\r\nHost: a\r\n\r\nabc", tight).outcome(),
            Outcome::complete);
  EXPECT_EQ(readWhole("POST / HTTP/1.1\r\nContent-Length: 4\r\nHost: a\r\n\r\nabcd", tight).errorStatus(), 413);
}

TEST(HttpRequestReader, DecodesQueryParametersAsAFormEncoding) {
  struct Case {
    std::string query;
    HttpFields expected;
  };
  // The UTF-8 form of U+FFFD, which takes the place of bytes that do not form valid UTF-8.
  const std::string replacement = "\xEF\xBF\xBD";
  // The query is split at "&" and at the first "=" before decoding, so %26 and %3D end up inside a
  // value or name. Incomplete sequences stay as they are: in %%41 the first percent sign has no
  // two hex digits after it, and the rest becomes "A", giving "%A". Empty parts between "&" are
  // dropped, but "=b" is kept with an empty name.
  const std::vector<Case> cases = {
      {"a=%41", {{"a", "A"}}},
      {"a=%6a%6A", {{"a", "jj"}}},
      {"a=+", {{"a", " "}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"a=%2B", {{"a", "+"}}},
      {"a=%20", {{"a", " "}}},
      {"a=%zz", {{"a", "%zz"}}},
      {"a=%4", {{"a", "%4"}}},
      {"a=%", {{"a", "%"}}},
      {"a=%4g", {{"a", "%4g"}}},
      {"a=%%41", {{"a", "%A"}}},
      {"a=%E2%82%AC", {{"a", "\xE2\x82\xAC"}}},
      {"a=%e2%82%ac", {{"a", "\xE2\x82\xAC"}}},
      {"a=%C3%A9t%C3%A9", {{"a", "\xC3\xA9t\xC3\xA9"}}},
      {"a=%F0%9F%98%80", {{"a", "\xF0\x9F\x98\x80"}}},
      {"a=%FF", {{"a", replacement}}},
      {"a=%C3", {{"a", replacement}}},
      {"a=x%C3y", {{"a", "x" + replacement + "y"}}},
      {"a=%00", {{"a", std::string(1, '\0')}}},
      {"%61%3D=b%26c", {{"a=", "b&c"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a", {{"a", ""}}},
      {"a=", {{"a", ""}}},
      {"=b", {{"", "b"}}},
      {"&&a=1&&", {{"a", "1"}}},
      {"", {}},
      {"a=1&a=2&b=3&a=4", {{"a", "1"}, {"a", "2"}, {"b", "3"}, {"a", "4"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeQuery(c.query), c.expected) << "query " << c.query;
    // Runs the same query through a full request, to show that the reader decodes as decodeQuery
    // does.
    HttpRequestReader reader = readWhole("GET /callback?" + c.query + " HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_EQ(reader.outcome(), Outcome::complete) << "query " << c.query;
    EXPECT_EQ(reader.request().queryParameters, c.expected) << "query " << c.query;
    EXPECT_EQ(reader.request().query, c.query);
  }
}

TEST(HttpRequestReader, DecodesThePathWithoutTurningPlusIntoSpace) {
  struct Case {
    std::string target;
    std::string path;
  };
  // In a path a plus is an ordinary character. %2F becomes a slash, so the decoded path no longer
  // shows whether the slash was escaped; the target still does. The first "?" ends the path, and a
  // later one belongs to the query.
  const std::vector<Case> cases = {
      {"/callback", "/callback"},
      {"/call%62ack?x=1", "/callback"},
      {"/a+b", "/a+b"},
      {"/a%20b", "/a b"},
      {"/a%2Fb", "/a/b"},
      {"/%zz%4", "/%zz%4"},
      {"/%E2%82%AC", "/\xE2\x82\xAC"},
      {"/%FF", "/\xEF\xBF\xBD"},
      {"/?a=b?c", "/"},
  };
  for (const Case& c : cases) {
    HttpRequestReader reader = readWhole("GET " + c.target + " HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_EQ(reader.outcome(), Outcome::complete) << c.target;
    EXPECT_EQ(reader.request().path, c.path) << c.target;
  }
  EXPECT_EQ(readWhole("GET /?a=b?c HTTP/1.1\r\nHost: a\r\n\r\n").request().queryParameters, (HttpFields{{"a", "b?c"}}));
}

TEST(HttpRequestReader, SkipsASmallBodyAndIgnoresWhatFollowsTheRequest) {
  HttpRequestReader reader;
  // The head is complete, but the 5 declared body bytes must arrive before the request counts as
  // complete.
  EXPECT_EQ(reader.feed("POST /callback?state=x HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\n"), Outcome::needMore);
  EXPECT_EQ(reader.feed("abc"), Outcome::needMore);
  // "de" fills the body after "abc"; the rest belongs to another request and is ignored.
  EXPECT_EQ(reader.feed("deGET /other HTTP/1.1\r\n"), Outcome::complete);
  // Copied so that it can be compared after more bytes have been fed.
  ReceivedRequest first = reader.request();
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.path, "/callback");
  EXPECT_EQ(first.header("content-length"), "5");
  EXPECT_EQ(reader.feed(std::string("\0\n garbage", 10)), Outcome::complete);
  EXPECT_EQ(reader.request(), first);
}

TEST(HttpRequestReader, StaysRefusedAfterAnError) {
  HttpRequestReader reader;
  // Refused at the end of the request line, without waiting for the headers.
  EXPECT_EQ(reader.feed("GET http://x/ HTTP/1.1\r\n"), Outcome::error);
  // A valid request does not revive the reader; a new request needs a new reader.
  EXPECT_EQ(reader.feed("GET / HTTP/1.1\r\nHost: a\r\n\r\n"), Outcome::error);
  EXPECT_EQ(reader.errorStatus(), 400);
  // A refused request leaves nothing to read, not even the method that came before the bad target.
  EXPECT_EQ(reader.request(), ReceivedRequest{});
}

}  // namespace
}  // namespace sorvane
