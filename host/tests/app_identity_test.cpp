/*
 * Checks how programs are named, recognised and listed, mostly against real child processes. The
 * probe programs take their orders on the command line, such as showing a window with a given
 * title or placing one inside another program's frame. Tests wait for the window before asking
 * about it, because a started process has none at first. The published popup host id is shared by
 * the whole process, so the tests that set it put it back to 0.
 */
#include "host/desktop/app_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/utf.h"
#include "host/tests/host_test_support.h"

namespace sorvane {
namespace {

using namespace host_testing;

std::wstring probe(const std::wstring& fileName) { return besideTestProgram(L"probes\\" + fileName); }

// Starts a probe and waits until it shows what it was asked to.
ChildProcess startProbe(const std::wstring& program, const std::wstring& arguments) {
  std::optional<ChildProcess> child = ChildProcess::start(program, arguments);
  EXPECT_TRUE(child) << narrow(program);
  // The function must return a child, and ASSERT macros work only in functions returning void, so
  // there is no way to go on.
  if (!child) std::abort();
  bool ready = waitFor([&] {
    for (HWND window : topLevelWindowsOf(child->id())) {
      if (::IsWindowVisible(window)) return true;
    }
    // A probe that exits early ends the wait at once instead of using up the timeout. The wait
    // then also succeeds without a window, which is why the check below asks again whether the
    // probe is running.
    return !child->isRunning();
  });
  EXPECT_TRUE(ready && child->isRunning()) << narrow(program) << " did not show its window";
  return std::move(*child);
}

// Returns the first visible top-level window, or null when the process has none.
HWND visibleWindowOf(const ChildProcess& child) {
  for (HWND window : topLevelWindowsOf(child.id())) {
    if (::IsWindowVisible(window)) return window;
  }
  return nullptr;
}

// Writes the handle as a number, the form in which the framed probe gets it on its command line.
std::wstring decimal(HWND window) { return std::to_wstring(reinterpret_cast<INT_PTR>(window)); }

TEST(FileNameOf, TakesThePartAfterTheLastSlashOfEitherKind) {
  struct Case {
    const wchar_t* path;
    const wchar_t* expected;
  };
  // Both separators count, even mixed in one path, and a path ending in one has an empty file
  // name.
  const Case cases[] = {{L"C:\\Program Files\\Office\\WINWORD.EXE", L"WINWORD.EXE"},
                        {L"C:/tools/bin/rg.exe", L"rg.exe"},
                        {L"C:\\mixed/dir\\last.exe", L"last.exe"},
                        {L"plain.exe", L"plain.exe"},
                        {L"C:\\ends\\", L""}};
  for (const Case& c : cases) EXPECT_EQ(fileNameOf(c.path), c.expected) << narrow(c.path);
}

TEST(AppIdentity, IsNamedByTheTrimmedFileDescriptionOfTheVersionResource) {
  AppIdentity identity = appIdentity(besideTestProgram(L"described_probe.exe"));
  EXPECT_EQ(identity.executable, L"described_probe.exe");
  EXPECT_EQ(identity.name, L"Identity Probe");
  // The name and the file description agree here, so the name came from the resource and not from
  // the file name.
  EXPECT_EQ(fileDescription(besideTestProgram(L"described_probe.exe")), L"Identity Probe");
}

TEST(AppIdentity, IsNamedByTheExecutableWithoutItsLastExtensionOtherwise) {
  struct Case {
    std::wstring path;
    const wchar_t* executable;
    const wchar_t* name;
  };
  // Only the last extension goes, so my.probe.exe becomes my.probe, and upper case EXE goes too.
  // The file need not exist, since the name can be made from the path alone.
  const Case cases[] = {
      {besideTestProgram(L"identity_probe.exe"), L"identity_probe.exe", L"identity_probe"},  // no resource
      {besideTestProgram(L"blank_described_probe.exe"), L"blank_described_probe.exe", L"blank_described_probe"},
      {probe(L"my.probe.exe"), L"my.probe.exe", L"my.probe"},
      {L"C:\\missing\\notepad.exe", L"notepad.exe", L"notepad"},  // no such file
      {L"C:/x/Tool.EXE", L"Tool.EXE", L"Tool"},
      {L"C:\\x\\NoExtension", L"NoExtension", L"NoExtension"},
  };
  for (const Case& c : cases) {
    AppIdentity identity = appIdentity(c.path);
    EXPECT_EQ(identity.executable, c.executable) << narrow(c.path);
    EXPECT_EQ(identity.name, c.name) << narrow(c.path);
  }
  // An empty description is what sends appIdentity to the file name.
  EXPECT_EQ(fileDescription(besideTestProgram(L"identity_probe.exe")), L"");
}

TEST(AppIdentity, ProgramsAreTheSameWhenTheirExecutablesDifferOnlyInCase) {
  // The executable alone decides: different names do not separate two programs, and in the next
  // line the same name does not join them.
  EXPECT_TRUE(isSameProgram({L"Code.exe", L"a"}, {L"code.EXE", L"b"}));
  EXPECT_FALSE(isSameProgram({L"code.exe", L"Code"}, {L"code2.exe", L"Code"}));
  EXPECT_EQ(lowerCased(L"WINWORD.EXE"), L"winword.exe");
}

TEST(ProcessImagePath, IsTheFullPathOfARunningProcessAndEmptyOtherwise) {
  std::wstring program = probe(L"alpha-probe.exe");
  ChildProcess alpha = startProbe(program, L"window \"Probe alpha\"");
  std::wstring path = processImagePath(alpha.id());
  // Windows paths ignore case, and the system may report another spelling than the one used to
  // start the probe.
  EXPECT_EQ(lowerCased(path), lowerCased(program));
  // Neither 0 nor the very high id can be opened as a process, and both give an empty path rather
  // than an error.
  EXPECT_EQ(processImagePath(0), L"");
  EXPECT_EQ(processImagePath(0xFFFFFFF0), L"");
}

TEST(IsOwnProcess, IsThisProcessOrThePublishedPopupHost) {
  ChildProcess other = startProbe(probe(L"popup-probe.exe"), L"window \"Probe popup\"");
  EXPECT_FALSE(isOwnProcess(0));
  EXPECT_TRUE(isOwnProcess(::GetCurrentProcessId()));
  EXPECT_FALSE(isOwnProcess(other.id()));
  // Publishing returns the id it replaces. The 0 here relies on no earlier test leaving one
  // behind, and the later publish of 0 returns the probe's id.
  EXPECT_EQ(publishPopupHostProcessId(other.id()), 0u);
  EXPECT_TRUE(isOwnProcess(other.id()));
  EXPECT_EQ(popupHostProcessId(), other.id());
  EXPECT_EQ(publishPopupHostProcessId(0), other.id());
  EXPECT_FALSE(isOwnProcess(other.id()));
  EXPECT_FALSE(isOwnProcess(0)) << "no popup host means 0 is not one";
}

TEST(IsMoreElevated, IsFalseForOrdinaryProcessesAndOnesThatCannotBeOpened) {
  ChildProcess alpha = startProbe(probe(L"alpha-probe.exe"), L"window \"Probe alpha\"");
  EXPECT_FALSE(isMoreElevated(alpha.id()));
  EXPECT_FALSE(isMoreElevated(::GetCurrentProcessId()));
  // A process that cannot be opened counts as not elevated.
  EXPECT_FALSE(isMoreElevated(0xFFFFFFF0));
}

TEST(IsCloaked, IsFalseForAnOrdinaryVisibleWindow) {
  ChildProcess alpha = startProbe(probe(L"alpha-probe.exe"), L"window \"Probe alpha\"");
  HWND window = visibleWindowOf(alpha);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(isCloaked(window));
}

TEST(ProcessOfWindow, LooksThroughTheUwpFrameHostToTheFramedApplication) {
  // This frame holds no application, so it must be reported as itself.
  ChildProcess lonelyFrame = startProbe(probe(L"ApplicationFrameHost.exe"), L"window \"Probe lonely frame\"");
  ChildProcess frame = startProbe(probe(L"ApplicationFrameHost.exe"), L"window \"Probe frame\"");
  HWND frameWindow = visibleWindowOf(frame);
  ASSERT_NE(frameWindow, nullptr);
  // Not started with startProbe, which waits for a visible top-level window: this probe's window
  // goes inside the frame, so the test waits for the frame to get a child.
  std::optional<ChildProcess> framed = ChildProcess::start(probe(L"framed-app.exe"), L"framed " + decimal(frameWindow));
  ASSERT_TRUE(framed);
  ASSERT_TRUE(waitFor([&] { return ::GetWindow(frameWindow, GW_CHILD) != nullptr; }));

  // The frame's window belongs to the frame host, yet the answer is the process of the child
  // inside it.
  EXPECT_EQ(processOfWindow(frameWindow), framed->id());
  EXPECT_EQ(processOfWindow(visibleWindowOf(lonelyFrame)), lonelyFrame.id());
  ChildProcess plain = startProbe(probe(L"alpha-probe.exe"), L"window \"Probe alpha\"");
  EXPECT_EQ(processOfWindow(visibleWindowOf(plain)), plain.id());
}

// One entry per program, in the order of the lower-cased executables, and
// nothing for windows the user could not mean.
TEST(ListRunningApps, OffersOneEntryPerProgramWithATitledOwnWindowOrderedByLowerCasedExecutable) {
  // Holds the probes until the test ends, so their windows are still there when the list is made.
  // The order matters, because one is picked by index below.
  std::vector<ChildProcess> probes;
  probes.push_back(startProbe(probe(L"Gamma-probe.exe"), L"window \"Probe gamma\""));
  probes.push_back(startProbe(probe(L"Beta-Probe.exe"), L"window \"Probe beta\" 2"));
  // A second process of the same executable, which must not add a second entry.
  probes.push_back(startProbe(probe(L"Beta-Probe.exe"), L"window \"Probe beta again\""));
  probes.push_back(startProbe(probe(L"alpha-probe.exe"), L"window \"Probe alpha\""));
  probes.push_back(startProbe(besideTestProgram(L"described_probe.exe"), L"window \"Probe described\""));
  // From here to the popup probe, each one has a reason to be left out: an owned, tool or untitled
  // window, the shell's executable name, a frame without an application, or being the popup host.
  probes.push_back(startProbe(probe(L"owned-probe.exe"), L"owned"));
  probes.push_back(startProbe(probe(L"tool-probe.exe"), L"tool"));
  probes.push_back(startProbe(probe(L"untitled-probe.exe"), L"untitled"));
  probes.push_back(startProbe(probe(L"explorer.exe"), L"window \"Probe explorer\""));
  probes.push_back(startProbe(probe(L"ApplicationFrameHost.exe"), L"window \"Probe lonely frame\""));
  probes.push_back(startProbe(probe(L"popup-probe.exe"), L"window \"Probe popup\""));
  ChildProcess frame = startProbe(probe(L"ApplicationFrameHost.exe"), L"window \"Probe frame\"");
  HWND frameWindow = visibleWindowOf(frame);
  std::optional<ChildProcess> framed = ChildProcess::start(probe(L"framed-app.exe"), L"framed " + decimal(frameWindow));
  ASSERT_TRUE(framed);
  ASSERT_TRUE(waitFor([&] { return ::GetWindow(frameWindow, GW_CHILD) != nullptr; }));

  // A titled window of this process, and the popup host's, count as the host's own.
  win::UniqueWindow own(::CreateWindowExW(0, L"STATIC", L"Probe own window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                          200, 100, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(own);
  // Index 10 is popup-probe.exe, the eleventh probe pushed. It has an ordinary titled window, so
  // only the published id keeps it out of the list.
  publishPopupHostProcessId(probes[10].id());

  EncodableList apps = listRunningApps();
  // Reset before the checks, since a failing ASSERT leaves the test and would keep the id
  // published for later ones.
  publishPopupHostProcessId(0);

  // Other programs on the machine may be listed too, so only these names are compared. Those that
  // must not appear are included, this test program among them, or a wrongly listed one would be
  // filtered away unnoticed.
  const std::set<std::string> ours = {"alpha-probe.exe",     "beta-probe.exe",  "gamma-probe.exe",
                                      "described_probe.exe", "owned-probe.exe", "tool-probe.exe",
                                      "untitled-probe.exe",  "explorer.exe",    "applicationframehost.exe",
                                      "popup-probe.exe",     "framed-app.exe",  "host_app_identity_test.exe"};
  std::vector<std::pair<std::string, std::string>> listed;
  for (const EncodableValue& app : apps) {
    const std::string* executable = app.find("executable") ? app.find("executable")->asString() : nullptr;
    const std::string* name = app.find("name") ? app.find("name")->asString() : nullptr;
    ASSERT_TRUE(executable && name);
    // An entry has the executable and the name and nothing more.
    EXPECT_EQ(app.asMap()->size(), 2u);
    if (ours.count(narrow(lowerCased(widen(*executable))))) listed.emplace_back(*executable, *name);
  }
  // Gamma-probe.exe comes last because the order uses lower case; by plain character codes its
  // capital G would put it before alpha. Beta-Probe.exe appears once for its two processes and
  // keeps its spelling, and the framed application stands in place of its frame host.
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"alpha-probe.exe", "alpha-probe"},
                                                                      {"Beta-Probe.exe", "Beta-Probe"},
                                                                      {"described_probe.exe", "Identity Probe"},
                                                                      {"framed-app.exe", "framed-app"},
                                                                      {"Gamma-probe.exe", "Gamma-probe"}}));
}

}  // namespace
}  // namespace sorvane
