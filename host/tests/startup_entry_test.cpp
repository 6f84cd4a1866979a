/*
 * Turns the start-with-Windows entry on and off in the current user's real Run key and checks the
 * raw registry data that results. The fixture first saves and removes the value under each name
 * the tests touch, so a test begins with none of them present. Tests then call the setter and read
 * back type, text and byte count through one helper, while another plants values under two older
 * names that must disappear whichever way the switch goes.
 */
#include "host/main/startup_entry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "base/win32_handles.h"

namespace sorvane {
namespace {

struct RunValue {
  DWORD type = 0;
  std::wstring data;
  DWORD bytes = 0;
};

// Asks for the size first and the data second. An absent value and a failed read both give
// nullopt. RRF_NOEXPAND keeps environment references as they are stored.
std::optional<RunValue> readRunValue(const wchar_t* name) {
  RunValue value;
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, name, RRF_RT_ANY | RRF_NOEXPAND, &value.type, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The division rounds down and one zeroed unit is added, so the text ends in a NUL even if the
  // stored data has none: 7 bytes give 3 + 1 units, which is 8 bytes.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, name, RRF_RT_ANY | RRF_NOEXPAND, &value.type, buffer.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Keeps the size with its terminator, which data loses because assign stops at the first NUL.
  value.bytes = bytes;
  value.data.assign(buffer.data());
  return value;
}

// A failed ASSERT leaves only this helper; the calling test carries on with the failure recorded.
void writeRunValue(const wchar_t* name, const std::wstring& data) {
  win::UniqueRegistryKey key;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// The result is ignored, so a value that is already absent is no error.
void deleteRunValue(const wchar_t* name) { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name); }

std::wstring runningExecutable() {
  std::wstring path(1024, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), 1024));
  return path;
}

// The Run key is the user's; whatever was in it is put back afterwards.
class StartupEntryTest : public testing::Test {
 protected:
  static constexpr const wchar_t* kAllValues[] = {kStartupValue, L"Nerimo", L"Tolvik"};

  void SetUp() override {
    for (const wchar_t* name : kAllValues) {
      saved_.push_back(readRunValue(name));
      deleteRunValue(name);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      // Deleting comes first so that a value the test created does not stay where there was none
      // before.
      deleteRunValue(kAllValues[i]);
      if (saved_[i]) writeRunValue(kAllValues[i], saved_[i]->data);
    }
  }

  void plantOlderValues() {
    writeRunValue(L"Nerimo", L"\"C:\\Nerimo\\nerimo.exe\" --background");
    writeRunValue(L"Tolvik", L"\"C:\\Tolvik\\tolvik.exe\" --background");
  }
  void expectOlderValuesGone() {
    EXPECT_FALSE(readRunValue(L"Nerimo"));
    EXPECT_FALSE(readRunValue(L"Tolvik"));
  }

 private:
  std::vector<std::optional<RunValue>> saved_;
};

TEST_F(StartupEntryTest, OnWritesTheQuotedExecutableWithTheBackgroundSwitch) {
  ASSERT_TRUE(setStartWithWindows(true));
  std::optional<RunValue> value = readRunValue(kStartupValue);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
  std::wstring expected = L"\"" + runningExecutable() + L"\" --background";
  EXPECT_EQ(value->data, expected);
  EXPECT_EQ(value->bytes, (expected.size() + 1) * sizeof(wchar_t)) << "the terminating NUL belongs to the data";
}

TEST_F(StartupEntryTest, OnTwiceLeavesOneValueWithTheSameData) {
  ASSERT_TRUE(setStartWithWindows(true));
  std::optional<RunValue> first = readRunValue(kStartupValue);
  ASSERT_TRUE(setStartWithWindows(true));
  std::optional<RunValue> second = readRunValue(kStartupValue);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->data, first->data);
  EXPECT_EQ(second->bytes, first->bytes);
}

TEST_F(StartupEntryTest, OffRemovesTheValueAndSucceedsWhenItIsAbsent) {
  ASSERT_TRUE(setStartWithWindows(true));
  EXPECT_TRUE(setStartWithWindows(false));
  EXPECT_FALSE(readRunValue(kStartupValue));
  EXPECT_TRUE(setStartWithWindows(false)) << "turning off an absent entry";
  EXPECT_FALSE(readRunValue(kStartupValue));
}

TEST_F(StartupEntryTest, RemovesTheOlderEditionsValuesEitherWay) {
  for (bool enable : {true, false}) {
    plantOlderValues();
    EXPECT_TRUE(setStartWithWindows(enable)) << enable;
    expectOlderValuesGone();
  }
}

TEST_F(StartupEntryTest, RefusesAPathOf520UnitsOrMoreButStillRemovesTheOlderValues) {
  struct Case {
    std::size_t units;
    bool written;
  };
  const Case cases[] = {{519, true}, {520, false}, {521, false}, {2000, false}, {0, false}};
  for (const Case& c : cases) {
    // Without this, the value written for 519 units would still be there when the 520 case expects
    // none.
    deleteRunValue(kStartupValue);
    plantOlderValues();
    std::wstring path;
    // The fixed parts take 3 + 6 = 9 units, so 519 units need 510 filler letters. Zero units leave
    // the path empty, which must be refused too.
    if (c.units > 0) path = L"C:\\" + std::wstring(c.units - 9, L'p') + L"\\a.exe";
    ASSERT_EQ(path.size(), c.units);
    EXPECT_EQ(setStartWithWindowsFor(true, path), c.written) << c.units;
    std::optional<RunValue> value = readRunValue(kStartupValue);
    EXPECT_EQ(value.has_value(), c.written) << c.units;
    if (value) {
      EXPECT_EQ(value->data, L"\"" + path + L"\" --background");
    }
    expectOlderValuesGone();
  }
}

}  // namespace
}  // namespace sorvane
