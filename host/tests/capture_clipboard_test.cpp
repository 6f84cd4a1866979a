// Capture of the selected text of another program through the real
// clipboard, Ctrl+C sent with SendInput and the global shortcut of Wine.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/standard_codec.h"
#include "host/tests/clipboard_test_support.h"
#include "host/tests/desktop_test_support.h"
#include "host/window/bring_to_front.h"

namespace sorvane {
namespace {

using namespace desktop_testing;

constexpr std::int32_t kCtrlShift = MOD_CONTROL | MOD_SHIFT;

class Capture : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    ASSERT_EQ(call("setShortcut", args({{"enabled", true}, {"modifiers", kCtrlShift}, {"key", VK_F9}})),
              MethodResult::success(okMap(true)));
  }

  // The user presses the shortcut: Ctrl+Shift+F9 down, then up.
  static void pressShortcut() {
    std::vector<INPUT> inputs;
    for (WORD key : {WORD{VK_CONTROL}, WORD{VK_SHIFT}, WORD{VK_F9}}) inputs.push_back(keyInput(key, false));
    for (WORD key : {WORD{VK_F9}, WORD{VK_SHIFT}, WORD{VK_CONTROL}}) inputs.push_back(keyInput(key, true));
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }
  // The shortcut's key goes down and up while Ctrl and Shift stay down.
  static void pressShortcutAndHoldModifiers() {
    std::vector<INPUT> inputs{keyInput(VK_CONTROL, false), keyInput(VK_SHIFT, false), keyInput(VK_F9, false),
                              keyInput(VK_F9, true)};
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }
  static void releaseModifiers() {
    std::vector<INPUT> inputs{keyInput(VK_SHIFT, true), keyInput(VK_CONTROL, true)};
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }
  static INPUT keyInput(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
  }

  // Presses the shortcut in `target` and waits for the popup to be opened.
  const EncodableMap* captureFrom(const Target& target) {
    if (!target.bringForward()) return nullptr;
    pressShortcut();
    if (!waitUntil([&] { return !popup.opens.empty(); })) return nullptr;
    return &popup.opens.front().request;
  }

  static EncodableMap request(const char* status, bool selection, bool selectedAll, const char* text = nullptr) {
    EncodableMap map{
        {EncodableValue("status"), EncodableValue(status)},
        {EncodableValue("selection"), EncodableValue(selection)},
        {EncodableValue("appName"), EncodableValue("sorvane_target")},
        {EncodableValue("via"), EncodableValue("shortcut")},
        {EncodableValue("selectedAll"), EncodableValue(selectedAll)},
    };
    if (text) map.emplace(EncodableValue("text"), EncodableValue(text));
    return map;
  }
};

TEST_F(Capture, ReadsTheSelectionAndLeavesTheUsersClipboardAsItWas) {
  UINT custom = ::RegisterClipboardFormatW(L"Sorvane.Test.Custom");
  UINT html = ::RegisterClipboardFormatW(L"HTML Format");
  const ClipboardBytes before{{CF_UNICODETEXT, textBytes(L"the user's own text")},
                              {custom, {1, 2, 3, 4, 5, 0, 7}},
                              {html, {'<', 'b', '>', 'h', 'i', '<', '/', 'b', '>', 0}}};
  ASSERT_TRUE(putOnClipboard(mainWindow(), before));

  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  target->setText(L"Hello brave new world");
  target->select(6, 15);
  const EncodableMap* seen = captureFrom(*target);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*seen, request("captured", true, false, "brave new"));
  const PopupOpenRequest& open = popup.opens.front();
  EXPECT_EQ(open.target, target->window);
  EXPECT_FALSE(::IsRectEmpty(&open.field)) << "placed at the caret or the window";
  EXPECT_EQ(popup.ensureRunning, 1);

  EXPECT_EQ(readClipboard(mainWindow(), {CF_UNICODETEXT, custom, html}), before);
  EXPECT_TRUE(clipboardHas(mainWindow(), ::RegisterClipboardFormatW(kCanIncludeInClipboardHistory)))
      << "the restored content stays out of the clipboard history";
  EXPECT_EQ(integration->step(), EngineStep::idle);
  EXPECT_EQ(integration->popupTargetWindow(), target->window);
}

// An image, rich text and HTML come back as they were; a format the
// clipboard's owner promised to render on demand but never renders is left
// out, without waiting on it.
TEST_F(Capture, PutsBackImagesAndRichTextAndSkipsAFormatThatIsNeverRendered) {
  UINT rtf = ::RegisterClipboardFormatW(L"Rich Text Format");
  UINT html = ::RegisterClipboardFormatW(L"HTML Format");
  UINT promised = ::RegisterClipboardFormatW(L"Sorvane.Test.Promised");
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 1;
  header.biHeight = 1;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  std::vector<std::uint8_t> dib(sizeof header + 4, 0x7F);
  std::memcpy(dib.data(), &header, sizeof header);
  const ClipboardBytes before{{CF_UNICODETEXT, textBytes(L"rich")},
                              {CF_DIB, dib},
                              {rtf, {'{', '\\', 'r', 't', 'f', '1', ' ', 'h', 'i', '}', 0}},
                              {html, {'<', 'i', '>', 'h', 'i', '<', '/', 'i', '>', 0}}};
  // A plain static window owns the clipboard: it ignores WM_RENDERFORMAT.
  win::UniqueWindow owner(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr));
  ASSERT_TRUE(owner);
  ASSERT_TRUE(putOnClipboard(owner.get(), before));
  {
    ASSERT_TRUE(openClipboardPatiently(owner.get()));
    ClipboardCloser closer;
    ::SetClipboardData(promised, nullptr);
  }

  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  target->setText(L"Hello brave new world");
  target->select(6, 11);
  const EncodableMap* seen = captureFrom(*target);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*seen, request("captured", true, false, "brave"));
  EXPECT_EQ(readClipboard(mainWindow(), {CF_UNICODETEXT, CF_DIB, rtf, html}), before);
  EXPECT_FALSE(clipboardHas(mainWindow(), promised));
}

TEST_F(Capture, SelectsTheWholeFieldWhenNothingIsSelected) {
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  target->setText(L"line one\r\nline two");
  target->select(3, 3);
  const EncodableMap* seen = captureFrom(*target);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*seen, request("captured", false, true, "line one\r\nline two"));
}

TEST_F(Capture, EndsWithEmptyWhenEvenTheWholeFieldGivesNoText) {
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  const EncodableMap* seen = captureFrom(*target);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*seen, request("empty", false, true));
}

TEST_F(Capture, EndsWithNotTextWhenTheCopyGivesAnImage) {
  ASSERT_TRUE(putOnClipboard(mainWindow(), {{CF_UNICODETEXT, textBytes(L"kept")}}));
  std::optional<Target> target = Target::start(L"--copy-image");
  ASSERT_TRUE(target);
  target->setText(L"a picture");
  target->select(0, 1);
  const EncodableMap* seen = captureFrom(*target);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*seen, request("notText", true, false));
  EXPECT_EQ(clipboardTextNow(mainWindow()), L"kept");
}

TEST_F(Capture, EndsWithClipboardWhileAnotherProgramHoldsIt) {
  std::optional<Target> holder = Target::start(L"--hold-clipboard");
  ASSERT_TRUE(holder);
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  target->setText(L"held");
  target->select(0, 4);
  const EncodableMap* seen = captureFrom(*target);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*seen, request("clipboard", true, false));
  EXPECT_EQ(integration->step(), EngineStep::idle);
}

// The user keeps Ctrl and Shift down after the shortcut: the capture waits
// for them, and gives up waiting after a while rather than never copying.
TEST_F(Capture, CopiesEvenWhileTheModifiersStayHeld) {
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  target->setText(L"Hello brave new world");
  target->select(6, 11);
  ASSERT_TRUE(target->bringForward());
  pressShortcutAndHoldModifiers();
  ASSERT_TRUE(waitUntil([&] { return integration->step() == EngineStep::releaseKeys; }));
  pump(700ms);
  EXPECT_EQ(integration->step(), EngineStep::releaseKeys) << "copied while the keys were down";
  bool opened = waitUntil([&] { return !popup.opens.empty(); });
  EXPECT_FALSE(::GetAsyncKeyState('C') & 0x8000) << "the chord let go of its letter";
  releaseModifiers();
  ASSERT_TRUE(opened);
  EXPECT_EQ(popup.opens.front().request, request("captured", true, false, "brave"));
  // Once the user lets go, no key stays down: the chord is balanced.
  for (int key : {VK_CONTROL, VK_SHIFT, VK_F9, int{'C'}, int{'A'}}) {
    EXPECT_FALSE(::GetAsyncKeyState(key) & 0x8000) << key;
  }
}

// Another window comes to the front while the capture waits for the keys:
// nothing is copied from the wrong window.
TEST_F(Capture, EndsWithFocusChangedWhenAnotherWindowComesForwardDuringTheWait) {
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  target->setText(L"kept in place");
  target->select(0, 4);
  ASSERT_TRUE(target->bringForward());
  pressShortcutAndHoldModifiers();
  ASSERT_TRUE(waitUntil([&] { return integration->step() == EngineStep::releaseKeys; }));
  bringToFront(mainWindow());
  bool moved = waitUntil([&] { return ::GetForegroundWindow() == mainWindow(); });
  releaseModifiers();
  ASSERT_TRUE(moved);
  ASSERT_TRUE(waitUntil([&] { return !popup.opens.empty(); }));
  EXPECT_EQ(popup.opens.front().request, request("focusChanged", true, false));
  EXPECT_EQ(integration->step(), EngineStep::idle);
}

// Run by host_capture_on_french_layout with the display's layout set to
// French (AZERTY), where the A key sits where Q sits on a US keyboard: the
// chords name keys by their meaning, so Ctrl+C, Ctrl+A and Ctrl+V still
// copy, select all and paste.
TEST_F(Capture, ChordsKeepTheirMeaningOnAFrenchLayout) {
  const char* layout = std::getenv("SORVANE_EXPECTED_LAYOUT");
  if (!layout || std::string(layout) != "fr") GTEST_SKIP() << "runs under with_keyboard_layout.sh fr";
  ASSERT_EQ(::MapVirtualKeyW('A', MAPVK_VK_TO_VSC), 0x10u) << "the French layout is not in force";

  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  target->setText(L"azerty quoi");
  target->select(2, 2);
  const EncodableMap* seen = captureFrom(*target);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*seen, request("captured", false, true, "azerty quoi"));

  std::optional<MethodResult> reply;
  integration->accept("qwerty", std::make_unique<MethodResultSink>([&reply](std::vector<std::uint8_t> bytes) {
                        DecodeResult<MethodResult> decoded = decodeEnvelope(bytes);
                        reply = decoded ? *decoded : MethodResult::error("decode");
                      }));
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(*reply, MethodResult::success(okMap(true)));
  EXPECT_EQ(target->text(), L"qwerty") << "Ctrl+A and Ctrl+V replaced the whole field";
}

TEST_F(Capture, IgnoresASecondPressWhileACaptureRuns) {
  std::optional<Target> target = Target::start();
  ASSERT_TRUE(target);
  ASSERT_TRUE(target->bringForward());
  pressShortcut();
  ASSERT_TRUE(waitUntil([&] { return integration->step() != EngineStep::idle; }));
  pressShortcut();
  ASSERT_TRUE(waitUntil([&] { return !popup.opens.empty(); }));
  // Long enough for a second capture of an empty field to have ended too.
  pump(2500ms);
  EXPECT_EQ(popup.opens.size(), 1u);
  EXPECT_EQ(popup.ensureRunning, 1);
  EXPECT_EQ(popup.opens.front().request, request("empty", false, true));
}

}  // namespace
}  // namespace sorvane
