#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/qt/scene_graph.h"

namespace sorvane::testing_qt {

// The one application object of a Qt test binary, registered as a global
// test environment: made before the first test and destroyed after the
// last, while Qt's own statics are still alive (destroying it at exit
// crashes). Without a display it runs on Qt's offscreen platform.
template <class Application>
class TestApplication final : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    chooseSceneGraphBackend();
    application_ = std::make_unique<Application>(argc_, argv_);
    Application::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "sorvane-qt-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<Application> application_;
};

// gtest owns what it is given.
template <class Application>
::testing::Environment* registerTestApplication() {
  return ::testing::AddGlobalTestEnvironment(std::make_unique<TestApplication<Application>>().release());
}

}  // namespace sorvane::testing_qt
