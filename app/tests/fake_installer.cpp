// Stands in for an installer in the updater's tests and does nothing else:
// it writes the folder it was started in and each of its arguments, one per
// line, to the file named by SORVANE_FAKE_INSTALLER_REPORT, then exits. The
// report appears in one step (written beside it, then renamed), so a test
// that sees it also sees all of it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

int main(int argc, char** argv) {
  const char* report = std::getenv("SORVANE_FAKE_INSTALLER_REPORT");
  if (!report || !*report) return 2;
  const std::filesystem::path target(report);
  std::filesystem::path draft = target;
  draft += ".draft";

  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) return 3;
  {
    std::ofstream out(draft, std::ios::binary | std::ios::trunc);
    out << folder.string() << '\n';
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    if (!out.flush()) return 4;
  }
  std::filesystem::rename(draft, target, error);
  return error ? 5 : 0;
}
