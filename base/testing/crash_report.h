#pragma once

namespace sorvane::testing_support {

// Makes a crash of the test program end it with a failing status and a
// note on stderr of where it happened, at once and on every platform.
void failOnCrash();

}  // namespace sorvane::testing_support
