/*
 * Tests the parsing and writing of HTTP heads and query strings on plain strings, with no sockets
 * involved. parseRequestHead gives a pair of an optional head and an error, so tests read the
 * status from the second part when the first is empty. The query functions are checked both ways,
 * including a round trip through percentEncode and percentDecode.
 */
#include "service/http_message.h"

#include <gtest/gtest.h>

namespace sorvane::service {
namespace {

// The path loses its leading slash and is decoded, so "%2F" becomes "/", while the query stays
// encoded for parseQuery. Blanks and tabs around a header value are trimmed, and two equal
// Content-Length headers count as one.
TEST(RequestHead, ReadsTargetHeadersAndLength) {
  auto [head, error] = parseRequestHead(
      "POST /app/connect%2Fx?state=a%20b&port=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad:   spaced value \t\r\n"
      "Content-Length: 12\r\nContent-Length: 12\r\n\r\n");
  ASSERT_TRUE(head) << error.message;
  EXPECT_EQ(head->request.method, "POST");
  EXPECT_EQ(head->request.path, "app/connect/x");
  EXPECT_EQ(head->request.query, "state=a%20b&port=1");
  ASSERT_NE(head->request.header("x-pad"), nullptr);
  EXPECT_EQ(*head->request.header("x-pad"), "spaced value");
  EXPECT_EQ(head->contentLength, 12u);
  EXPECT_FALSE(head->expectContinue);
}

// HTTP/1.1 keeps the connection unless told to close; HTTP/1.0 does the reverse. Options are found
// within a comma-separated list and in any letter case.
TEST(RequestHead, DecidesKeepAliveByVersionAndConnectionHeader) {
  struct Case {
    const char* head;
    bool keepAlive;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nConnection: Upgrade, CLOSE\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    auto [head, error] = parseRequestHead(c.head);
    ASSERT_TRUE(head) << c.head;
    EXPECT_EQ(head->request.wantsKeepAlive(), c.keepAlive) << c.head;
  }
}

TEST(RequestHead, HonoursLimits) {
  RequestHeadLimits limits;
  limits.maxHeaderCount = 2;
  // The limit is inclusive: with a maximum of 2, a third header gives 431 and two still pass.
  EXPECT_EQ(parseRequestHead("GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", limits).second.status, 431);
  EXPECT_TRUE(parseRequestHead("GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\n\r\n", limits).first);
  // A head without its closing blank line is malformed, not merely incomplete.
  EXPECT_EQ(parseRequestHead("GET / HTTP/1.1\r\n", limits).second.status, 400);
}

TEST(Query, DecodesPlusAndEscapesAndRefusesMalformedOnes) {
  // Pairs are split before decoding, so "%26" yields an "&" inside b's value. The empty piece
  // between "&&" is skipped, but "=empty" is kept under an empty name.
  std::optional<QueryParams> params = parseQuery("a=1+2&b=%C3%A9%26&flag&=empty&&c=");
  ASSERT_TRUE(params);
  EXPECT_EQ(*params, (QueryParams{{"a", "1 2"}, {"b", "\u00e9&"}, {"flag", ""}, {"", "empty"}, {"c", ""}}));
  // The last two have well-formed escapes, but the decoded bytes are not valid UTF-8.
  for (const char* bad : {"a=%", "a=%4", "a=%G1", "a=%FF", "%C0%AF=1"}) EXPECT_FALSE(parseQuery(bad)) << bad;
}

TEST(Query, EncodesEverythingButUnreservedCharacters) {
  const std::string text = "a b&c=d/e?f#g+h~i.j-k_l\u00e9";
  EXPECT_EQ(percentEncode(text), "a%20b%26c%3Dd%2Fe%3Ff%23g%2Bh~i.j-k_l%C3%A9");
  EXPECT_EQ(percentDecode(percentEncode(text), false), text);
}

TEST(ResponseHead, OmitsLengthForStatusesWithoutBody) {
  HttpResponse noContent;
  noContent.status = 204;
  // With false as the second argument there is no Connection header either.
  EXPECT_EQ(serializeHead(noContent, false), "HTTP/1.1 204 No Content\r\n\r\n");

  HttpResponse page;
  page.setBody("hello", "text/plain");
  page.setHeader("Content-Length", "999");  // the real length wins
  EXPECT_EQ(serializeHead(page, true),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace sorvane::service
