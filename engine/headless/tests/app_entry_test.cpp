// The app module's real entry points inside the headless engine.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/testing/temp_dir.h"
#include "base/utf.h"
#include "base/win32_loop.h"
#include "engine/entry_point.h"
#include "engine/headless/headless_engine.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// Points APPDATA at a fresh folder for one test, and back afterwards.
class TemporaryAppData {
 public:
  TemporaryAppData() {
    wchar_t buffer[32768];
    DWORD length = ::GetEnvironmentVariableW(L"APPDATA", buffer, 32768);
    // On success the length leaves out the terminator, and a value too long for the buffer gives a
    // length of at least its size. An unset or empty variable gives 0, so previous_ stays empty
    // and the destructor passes null, which removes the variable.
    if (length > 0 && length < 32768) previous_ = std::wstring(buffer, length);
    ::SetEnvironmentVariableW(L"APPDATA", folder_.path().wstring().c_str());
  }
  ~TemporaryAppData() { ::SetEnvironmentVariableW(L"APPDATA", previous_ ? previous_->c_str() : nullptr); }
  std::filesystem::path settingsFile() const { return folder_.path() / "Sorvane" / "settings.json"; }

 private:
  // Destroyed after the destructor's body has run, so APPDATA no longer names the folder by the
  // time it goes.
  testing_support::TempDir folder_;
  std::optional<std::wstring> previous_;
};

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AppEntryPoints, AreFoundByTheirExactNames) {
  EXPECT_TRUE(findEntryPoint("main"));
  EXPECT_TRUE(findEntryPoint("popupMain"));
  // A difference in case or one trailing space is enough to miss, so the lookup must not trim or
  // fold names.
  for (const char* name : {"Main", "popupmain", "", "main "}) EXPECT_FALSE(findEntryPoint(name)) << name;
}

TEST(AppEntryPoints, MainStartsTheAppCoreWhichStoresItsSettingsInTheUsersFolder) {
  // Declared first and so destroyed last: APPDATA still names the temporary folder while the
  // controller shuts down.
  TemporaryAppData appData;
  Win32Loop loop;
  EngineProject project;
  project.entryPoint = "main";
  project.entryPointArguments = {"--background"};
  HeadlessViewController controller(320, 200, project, findEntryPoint);
  ASSERT_NE(controller.engine(), nullptr);
  // The entry point runs from the loop, so the file can appear only while runUntil pumps it.
  ASSERT_TRUE(loop.runUntil([&] { return std::filesystem::exists(appData.settingsFile()); }, 20s));
  // Written whole through a temporary file, so once it is there it is whole.
  EXPECT_NE(readAll(appData.settingsFile()).find("\"deviceId\""), std::string::npos);
  EXPECT_TRUE(controller.engine()->isModuleRunning());
}

}  // namespace
}  // namespace sorvane
