// sorvane-core: runs the app module's start-up (legacy data migration,
// settings load, services) against the real environment, applies setting
// changes given on the command line through the settings object, waits for
// the settings file to be written and prints it.
//
//   sorvane-core [--set key=value]... [app arguments...]
//
// Arguments other than --set are passed to the start-up as the host's
// command line would be ("--updated"). There is no host: the app's channels
// end in a messenger whose other side answers nothing, as a host without
// those channels would.

#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/main.h"
#include "app/services/settings_store.h"
#include "app/tools/command_line_arguments.h"
#include "base/binary_messenger.h"
#include "base/file_io.h"
#include "base/run_loop.h"

namespace sorvane {
namespace {

// Applies to each wait separately, so start-up and saving together may take up to twice this long.
constexpr auto kTimeout = std::chrono::seconds(30);

using Change = std::function<void(AppSettings&)>;

// The setter's parameter type decides which enum the name is looked up in. The lookup happens now,
// so an unknown name is refused during parsing, and the returned change holds only the member and
// no view of the text.
template <class E>
std::optional<Change> memberChange(std::string_view value, void (AppSettings::*setter)(E)) {
  std::optional<E> member = memberFromName<E>(value);
  if (!member) return std::nullopt;
  return [setter, m = *member](AppSettings& settings) { (settings.*setter)(m); };
}

// Accepts exactly the lower-case words; "True" or "1" is refused rather than read as false.
std::optional<Change> boolChange(std::string_view value, void (AppSettings::*setter)(bool)) {
  if (value != "true" && value != "false") return std::nullopt;
  return [setter, on = value == "true"](AppSettings& settings) { (settings.*setter)(on); };
}

std::optional<Change> appChange(std::string_view value, void (AppSettings::*operation)(const TargetApp&)) {
  if (value.empty()) return std::nullopt;
  // The one value given fills both arguments of TargetApp. It is copied into strings because the
  // change runs long after the view's text is gone.
  return [operation, app = TargetApp(std::string(value), std::string(value))](AppSettings& settings) {
    (settings.*operation)(app);
  };
}

// Turns one key and value into a change to run later. An unknown key and a refused value both give
// nullopt, so the caller reports them alike. The views may point into temporaries that die with
// the calling statement, so every change returned must own its data.
std::optional<Change> parseChange(std::string_view key, std::string_view value) {
  using S = AppSettings;
  if (key == "themeMode") return memberChange(value, &S::setThemeMode);
  if (key == "scope") return memberChange(value, &S::setScope);
  if (key == "shortcutPreset") return memberChange(value, &S::setShortcutPreset);
  if (key == "accentColor") return memberChange(value, &S::setAccentColor);
  if (key == "buttonIcon") return memberChange(value, &S::setButtonIcon);
  if (key == "buttonAnimation") return memberChange(value, &S::setButtonAnimation);
  if (key == "historyRetention") return memberChange(value, &S::setHistoryRetention);
  if (key == "popupAction") return memberChange(value, &S::setPopupAction);
  if (key == "popupTone") return memberChange(value, &S::setPopupTone);
  if (key == "shortcutEnabled") return boolChange(value, &S::setShortcutEnabled);
  if (key == "fieldButtonEnabled") return boolChange(value, &S::setFieldButtonEnabled);
  if (key == "historyEnabled") return boolChange(value, &S::setHistoryEnabled);
  if (key == "runInBackground") return boolChange(value, &S::setRunInBackground);
  if (key == "startWithWindows") return boolChange(value, &S::setStartWithWindows);
  if (key == "setupComplete") {
    if (value != "true" && value != "false") return std::nullopt;
    // std::function can call a member function pointer with the settings as its object, so these
    // two setters without arguments need no lambda.
    return value == "true" ? Change(&S::completeSetup) : Change(&S::restartSetup);
  }
  // Free text is not checked here: "translateLanguage=" passes on an empty string.
  if (key == "translateLanguage") {
    return [text = std::string(value)](S& settings) { settings.setTranslateLanguage(text); };
  }
  if (key == "notifiedVersion") {
    return [text = std::string(value)](S& settings) { settings.setNotifiedVersion(text); };
  }
  if (key == "addApp") return appChange(value, &S::addApp);
  if (key == "removeApp") return appChange(value, &S::removeApp);
  if (key == "toggleApp") return appChange(value, &S::toggleApp);
  if (key == "exclude" || key == "excludeApp") return appChange(value, &S::excludeApp);
  if (key == "stopExcludingApp") return appChange(value, &S::stopExcludingApp);
  return std::nullopt;
}

constexpr char kUsage[] =
    "usage: sorvane-core [--set key=value]... [app arguments...]\n"
    "keys: themeMode scope shortcutPreset accentColor buttonIcon buttonAnimation historyRetention\n"
    "      popupAction popupTone (member names); shortcutEnabled fieldButtonEnabled historyEnabled\n"
    "      runInBackground startWithWindows setupComplete (true|false); translateLanguage\n"
    "      notifiedVersion (text); addApp removeApp toggleApp exclude stopExcludingApp (executable)\n";

struct Options {
  std::vector<Change> changes;
  std::vector<std::string> appArguments;
};

// u8string gives UTF-8 whatever the platform's narrow encoding is, but as char8_t, so the bytes
// are copied into an ordinary string for printing.
std::string utf8Path(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Checks every change before anything is applied, so that a typo changes
// nothing.
std::optional<Options> parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string assignment;
    if (arguments[i] == "--set") {
      // Steps onto the next argument, whatever it is: in "--set --help" the second word is taken
      // as the assignment and refused for want of an equals sign.
      if (++i == arguments.size()) {
        std::cerr << "--set needs key=value\n";
        return std::nullopt;
      }
      assignment = arguments[i];
    } else if (arguments[i].starts_with("--set=")) {
      assignment = arguments[i].substr(6);
    } else if (arguments[i] == "--help") {
      std::cout << kUsage;
      // Ends the process at once. Arguments are read in order, so a bad --set before --help is
      // reported instead of the help.
      std::exit(0);
    } else {
      options.appArguments.push_back(arguments[i]);
      continue;
    }
    // Splits at the first equals sign, so a value may contain more of them: "notifiedVersion=a=b"
    // has the value "a=b".
    std::size_t equals = assignment.find('=');
    std::optional<Change> change;
    if (equals != std::string::npos) change = parseChange(assignment.substr(0, equals), assignment.substr(equals + 1));
    if (!change) {
      std::cerr << "not a setting change: " << assignment << "\n" << kUsage;
      return std::nullopt;
    }
    // Keeps the order of the command line, and a repeated key stays twice: two toggleApp changes
    // run as two toggles.
    options.changes.push_back(std::move(*change));
  }
  return options;
}

// Stores the started app where run() can reach it, since run() polls the task instead of awaiting
// it. `arguments` is taken by value to live in the coroutine's frame; the three references must
// outlive the task. If startApp throws, `app` stays empty.
Task<void> startInto(std::vector<std::string> arguments, BinaryMessenger& messenger, EventLoop& loop,
                     std::optional<TolvikApp>& app) {
  Task<TolvikApp> starting = startApp(std::move(arguments), messenger, loop);
  app = co_await starting;
}

// Returns the exit code: 2 for refused arguments, 1 for a failure later on, 0 when the settings
// were stored and printed. The loop and the messenger are declared before the app and the task so
// that they are destroyed after them.
int run(const std::vector<std::string>& arguments) {
  std::optional<Options> options = parseOptions(arguments);
  if (!options) return 2;

  RunLoop loop;
  InProcessMessenger messenger(loop);
  std::optional<TolvikApp> app;
  Task<void> starting = startInto(options->appArguments, messenger.app(), loop, app);
  // Checks `app` as well as the time limit, because a task can be done without having delivered an
  // app.
  if (!loop.runUntil([&] { return starting.done(); }, kTimeout) || !app) {
    std::cerr << "start-up did not finish\n";
    return 1;
  }
  AppSettings& settings = *app->settings;
  // Changes wait until start-up is over, so they act on the settings object it produced. They all
  // run before the loop turns again, and the wait below covers the saves they leave pending.
  for (const Change& change : options->changes) change(settings);
  if (!loop.runUntil([&] { return settings.pendingSaves() == 0; }, kTimeout)) {
    std::cerr << "the settings were not written in time\n";
    return 1;
  }

  // A storage error does not stop the run: the file is still printed as it stands, and the exit
  // code at the end becomes 1.
  if (settings.storageError()) std::cerr << *settings.storageError() << "\n";
  std::optional<std::filesystem::path> file = JsonFileSettingsStore::currentUserFile();
  if (!file) return 1;
  // The path is the first line of standard output and the contents follow; errors go to standard
  // error, so a script can split the two.
  std::cout << utf8Path(*file) << "\n";
  ReadResult contents = readWholeFile(*file);
  if (contents.status != ReadStatus::ok) {
    std::cerr << "cannot read " << utf8Path(*file) << "\n";
    return 1;
  }
  std::cout << contents.bytes << "\n";
  return settings.storageError() ? 1 : 0;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  try {
    // Reading the command line is inside the try as well, so an exception from it also ends in a
    // message and exit code 1.
    return sorvane::run(sorvane::commandLineArguments(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << "sorvane-core: " << e.what() << "\n";
    return 1;
  }
}
