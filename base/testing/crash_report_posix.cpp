#include "base/testing/crash_report.h"

namespace sorvane::testing_support {

// A fatal signal already ends the program with a failing status, and the
// sanitizer build reports where.
void failOnCrash() {}

}  // namespace sorvane::testing_support
