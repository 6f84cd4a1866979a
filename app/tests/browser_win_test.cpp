/*
 * Checks that openInBrowser answers false on Windows for addresses that are not web pages.
 */
#include <gtest/gtest.h>

#include "app/services/browser.h"
#include "app/tests/test_support.h"

namespace sorvane {
namespace {

TEST(OpenInBrowserWindows, RefusesSchemesOtherThanWebPages) {
  TestLoop loop;
  for (const char* text : {"mailto:someone@example.test", "file:///C:/Windows/System32/calc.exe", "ftp://127.0.0.1/x",
                           "javascript:alert(1)"}) {
    Task<bool> opening = openInBrowser(*Uri::parse(text));
    // Already done before the loop has run, so a refusal waits for nothing.
    EXPECT_TRUE(opening.done()) << text;
    EXPECT_FALSE(testing_support::finish(loop, opening)) << text;
  }
}

}  // namespace
}  // namespace sorvane
