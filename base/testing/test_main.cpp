#include <gtest/gtest.h>

#include <exception>

#include "base/task.h"
#include "base/testing/crash_report.h"

// Every test binary fails a test whose detached task ended with an
// exception nobody awaited.
int main(int argc, char** argv) {
  sorvane::testing_support::failOnCrash();
  testing::InitGoogleTest(&argc, argv);
  sorvane::setUnhandledTaskFailureHandler([](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "unhandled task failure: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "unhandled task failure of unknown type";
    }
  });
  return RUN_ALL_TESTS();
}
