/*
 * Registers the shared environment during static initialisation, before gtest runs any test.
 */
#include "engine/qt/tests/qt_test_application.h"

#include <QGuiApplication>

namespace {
[[maybe_unused]] ::testing::Environment* const kApplication =
    sorvane::testing_qt::registerTestApplication<QGuiApplication>();
}  // namespace
