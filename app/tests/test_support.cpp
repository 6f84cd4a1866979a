/*
 * Gives tests undoable environment changes, whole-file reading and writing, and a settings store
 * that logs the saves passed through it.
 */
#include "app/tests/test_support.h"

#include <fstream>
#include <sstream>

namespace sorvane::testing_support {

ScopedEnvironment::~ScopedEnvironment() {
  // Backward order matters for a name changed twice: if A is unset, then set to 1 and to 2, saved_
  // holds "none" and "1", and A ends unset again.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) setEnvironmentVariable(it->first, it->second);
}

void ScopedEnvironment::remember(const std::string& name) { saved_.emplace_back(name, environmentVariable(name)); }

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
  remember(name);
  setEnvironmentVariable(name, value);
}

void ScopedEnvironment::unset(const std::string& name) {
  remember(name);
  setEnvironmentVariable(name, std::nullopt);
}

std::string utf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing here brings a buffered write error to light; a file that failed to open is caught by
  // the same test.
  if (!out.flush()) throw std::runtime_error("cannot write " + utf8(file));
}

std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + utf8(file));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Task<void> RecordingSettingsStore::save(Json object) {
  std::shared_ptr<std::vector<Save>> saves = saves_;
  saves->push_back(Save{object, std::nullopt, false});
  // An index stays valid if another save grows the vector during the wait, where a reference would
  // not.
  std::size_t index = saves->size() - 1;
  try {
    co_await store_.save(std::move(object));
  } catch (const SettingsStoreException& e) {
    (*saves)[index].failure = e.message();
  }
  (*saves)[index].finished = true;
  // Thrown only once the record is finished, so a caller that sees the failure also finds it
  // logged.
  if ((*saves)[index].failure) throw SettingsStoreException(*(*saves)[index].failure);
}

}  // namespace sorvane::testing_support
