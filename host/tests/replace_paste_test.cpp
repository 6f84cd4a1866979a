// Pasting a suggestion into another program through the real clipboard and
// Ctrl+A / Ctrl+V sent with SendInput.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/standard_codec.h"
#include "base/utf.h"
#include "host/tests/clipboard_test_support.h"
#include "host/tests/desktop_test_support.h"
#include "host/window/bring_to_front.h"

namespace sorvane {
namespace {

using namespace desktop_testing;

EncodableValue windowId(HWND window) {
  // The handle is widened through intptr_t to 64 bits, so the channel carries the same integer
  // type whatever the pointer size of the build.
  return EncodableValue(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(window)));
}

// A reply object whose answer lands in `out`.
std::unique_ptr<MethodResultSink> replyInto(std::optional<MethodResult>& out) {
  // The sink holds `out` by reference, so the optional has to outlive it. Bytes that cannot be
  // decoded still fill `out`, as the error "decode", so a test fails on its comparison and not by
  // waiting for an answer that has already come.
  return std::make_unique<MethodResultSink>([&out](std::vector<std::uint8_t> bytes) {
    DecodeResult<MethodResult> decoded = decodeEnvelope(bytes);
    out = decoded ? *decoded : MethodResult::error("decode");
  });
}

// Runs each test against a freshly started target program that is already in the foreground. If
// the target cannot be started or brought forward, the fatal assertion in SetUp keeps the test
// body from running.
class Replace : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    std::optional<Target> started = Target::start();
    ASSERT_TRUE(started);
    target.emplace(std::move(*started));
    ASSERT_TRUE(target->bringForward());
  }

  // Sends the request without blocking and then waits up to 15 seconds for the reply. On a timeout
  // the result is empty, which is unequal to any expected MethodResult.
  std::optional<MethodResult> replaceSelection(const char* text, HWND window) {
    std::optional<MethodResult> reply;
    callLater("replaceSelection", args({{"text", text}, {"windowId", windowId(window)}}), reply);
    waitUntil([&] { return reply.has_value(); }, 15s);
    return reply;
  }

  // A capture of the target through the shortcut, so that the popup has a
  // target to accept into.
  bool captureFromTarget() {
    if (!call("setShortcut", args({{"enabled", true}, {"modifiers", MOD_CONTROL | MOD_SHIFT}, {"key", VK_F9}}))
             .isSuccess()) {
      return false;
    }
    // The shortcut captures from whatever is in front, so the target must have the foreground
    // before the keys are sent.
    if (!target->bringForward()) return false;
    INPUT inputs[6]{};
    // The first three entries go down and the last three come up in reverse: Ctrl, Shift, F9 down,
    // then F9, Shift, Ctrl up. No modifier stays pressed to disturb a later paste.
    const WORD keys[6] = {VK_CONTROL, VK_SHIFT, VK_F9, VK_F9, VK_SHIFT, VK_CONTROL};
    for (int i = 0; i < 6; ++i) {
      inputs[i].type = INPUT_KEYBOARD;
      inputs[i].ki.wVk = keys[i];
      inputs[i].ki.dwFlags = i >= 3 ? KEYEVENTF_KEYUP : 0;
    }
    ::SendInput(6, inputs, sizeof(INPUT));
    // The step is read once, right after the popup has opened: a capture counts only if the engine
    // is already idle again and so free to accept.
    return waitUntil([&] { return !popup.opens.empty(); }) && integration->step() == EngineStep::idle;
  }

  // Optional so that a test can close the target with reset(). Its window handle must be copied
  // before that.
  std::optional<Target> target;
};

TEST_F(Replace, PastesOverTheSelectionWithCrLfLineEndsAndPutsTheClipboardBack) {
  UINT custom = ::RegisterClipboardFormatW(L"Sorvane.Test.Custom");
  // A second, non-text format shows that the whole clipboard comes back and not just its text.
  const ClipboardBytes before{{CF_UNICODETEXT, textBytes(L"the user's own text")}, {custom, {9, 8, 7}}};
  ASSERT_TRUE(putOnClipboard(mainWindow(), before));
  target->setText(L"Hello brave world");
  // Characters 6 up to 11 are "brave", so the words around it must survive the paste.
  target->select(6, 11);

  // The text mixes all three line ends. A lone \n and a lone \r each become \r\n, while the
  // existing \r\n is not doubled.
  EXPECT_EQ(replaceSelection("bold\nnew\r\nline\rend", target->window), MethodResult::success(okMap(true)));
  EXPECT_EQ(target->text(), L"Hello bold\r\nnew\r\nline\rend world");
  EXPECT_EQ(readClipboard(mainWindow(), {CF_UNICODETEXT, custom}), before);
  EXPECT_EQ(integration->step(), EngineStep::idle);
}

TEST_F(Replace, RestoresAMinimisedTargetAndPastesIntoIt) {
  target->setText(L"Hello brave world");
  target->select(6, 11);
  ::ShowWindow(target->window, SW_MINIMIZE);
  // Without this wait the request could arrive before the window is iconic, and the restoring
  // would go untested.
  ASSERT_TRUE(waitUntil([&] { return ::IsIconic(target->window) != FALSE; }));

  EXPECT_EQ(replaceSelection("bold", target->window), MethodResult::success(okMap(true)));
  EXPECT_FALSE(::IsIconic(target->window));
  EXPECT_EQ(target->text(), L"Hello bold world");
}

TEST_F(Replace, MarksTheSuggestionPrivateWhileItIsOnTheClipboard) {
  target->setText(L"abc");
  target->select(0, 3);
  std::optional<MethodResult> reply;
  callLater("replaceSelection", args({{"text", "secret suggestion"}, {"windowId", windowId(target->window)}}), reply);
  // The target shows the text before the request is answered. In that gap the suggestion is still
  // on the clipboard, which is the only time its markers can be read.
  ASSERT_TRUE(waitUntil([&] { return target->text() == L"secret suggestion"; }));
  ASSERT_EQ(integration->step(), EngineStep::awaitPaste);
  EXPECT_EQ(clipboardTextNow(mainWindow()), L"secret suggestion");
  for (const wchar_t* name :
       {kCanIncludeInClipboardHistory, kCanUploadToCloudClipboard, kExcludeClipboardContentFromMonitorProcessing}) {
    // Registering a name that exists returns the same format number, so this finds the format the
    // host used. Each marker must hold four zero bytes, a DWORD of 0.
    UINT format = ::RegisterClipboardFormatW(name);
    ClipboardBytes marker = readClipboard(mainWindow(), {format});
    EXPECT_EQ(marker[format], (std::vector<std::uint8_t>{0, 0, 0, 0})) << "missing " << narrow(name);
  }
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(*reply, MethodResult::success(okMap(true)));
}

TEST_F(Replace, LeavesTheClipboardAloneWhenSomethingNewWasCopiedDuringThePaste) {
  ASSERT_TRUE(putOnClipboard(mainWindow(), {{CF_UNICODETEXT, textBytes(L"older")}}));
  target->setText(L"abc");
  target->select(0, 3);
  std::optional<MethodResult> reply;
  callLater("replaceSelection", args({{"text", "pasted"}, {"windowId", windowId(target->window)}}), reply);
  ASSERT_TRUE(waitUntil([&] { return target->text() == L"pasted"; }));
  ASSERT_FALSE(reply.has_value()) << "answered before the pause after the paste";
  // Replaces the suggestion after the paste but before the answer. Putting "older" back now would
  // destroy the newer copy, so the replace still succeeds but leaves the clipboard as it is.
  ASSERT_TRUE(putOnClipboard(mainWindow(), {{CF_UNICODETEXT, textBytes(L"copied meanwhile")}}));
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(*reply, MethodResult::success(okMap(true)));
  EXPECT_EQ(clipboardTextNow(mainWindow()), L"copied meanwhile");
}

TEST_F(Replace, ASecondReplaceWhileOneRunsIsBusyAndTheFirstFinishes) {
  target->setText(L"first");
  target->select(0, 5);
  std::optional<MethodResult> first;
  callLater("replaceSelection", args({{"text", "one"}, {"windowId", windowId(target->window)}}), first);
  // The second request must meet a running engine. Sent while the step is still idle, it could be
  // taken as an ordinary replace.
  ASSERT_TRUE(waitUntil([&] { return integration->step() != EngineStep::idle; }));
  // A refusal is a successful call whose map says false with a reason, not a channel error.
  EXPECT_EQ(replaceSelection("two", target->window), MethodResult::success(okMap(false, "busy")));
  ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
  EXPECT_EQ(*first, MethodResult::success(okMap(true)));
  EXPECT_EQ(target->text(), L"one");
}

// Another window comes to the front while the replace waits for the user's
// keys: nothing is pasted, neither into the target nor into the other window.
TEST_F(Replace, AnswersFocusWhenAnotherWindowComesForwardBeforeThePaste) {
  ASSERT_TRUE(putOnClipboard(mainWindow(), {{CF_UNICODETEXT, textBytes(L"the user's")}}));
  target->setText(L"kept as it is");
  target->select(0, 4);
  // A held Shift would turn Ctrl+V into another combination, so the engine waits for its release.
  // That keeps it in releaseKeysBeforePaste long enough to change the foreground window.
  INPUT shiftDown = keyInput(VK_SHIFT, false);
  ::SendInput(1, &shiftDown, sizeof(INPUT));
  std::optional<MethodResult> reply;
  callLater("replaceSelection", args({{"text", "never pasted"}, {"windowId", windowId(target->window)}}), reply);
  // Kept in a variable and asserted only after Shift is up again. A failed ASSERT here would
  // return at once and leave the key pressed for the tests that follow.
  bool waiting = waitUntil([&] { return integration->step() == EngineStep::releaseKeysBeforePaste; });
  bringToFront(mainWindow());
  bool moved = waitUntil([&] { return ::GetForegroundWindow() == mainWindow(); });
  INPUT shiftUp = keyInput(VK_SHIFT, true);
  ::SendInput(1, &shiftUp, sizeof(INPUT));
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(moved);
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(*reply, MethodResult::success(okMap(false, "focus")));
  EXPECT_EQ(target->text(), L"kept as it is");
  EXPECT_EQ(clipboardTextNow(mainWindow()), L"the user's");
}

TEST_F(Replace, AnswersGoneForAWindowThatNoLongerExists) {
  // Copied first, because reset() destroys the object that holds the handle.
  HWND closed = target->window;
  target.reset();
  ASSERT_TRUE(waitFor([&] { return !::IsWindow(closed); }));
  ASSERT_TRUE(putOnClipboard(mainWindow(), {{CF_UNICODETEXT, textBytes(L"untouched")}}));
  EXPECT_EQ(replaceSelection("text", closed), MethodResult::success(okMap(false, "gone")));
  EXPECT_EQ(clipboardTextNow(mainWindow()), L"untouched");
  EXPECT_EQ(popup.showAgain, 0) << "the app's request does not bring the popup back";
}

TEST_F(Replace, AcceptReplacesTheWholeFieldItCapturedWithCtrlA) {
  target->setText(L"the whole field");
  // An empty selection, just a caret at 2, gives the capture nothing to copy, so it selects the
  // whole field and reports selectedAll.
  target->select(2, 2);
  ASSERT_TRUE(captureFromTarget());
  ASSERT_EQ(popup.opens.front().request.at(EncodableValue("selectedAll")), EncodableValue(true))
      << *popup.opens.front().request.at(EncodableValue("status")).asString();

  std::optional<MethodResult> reply;
  // No window is passed: accept pastes into the target remembered from the capture.
  integration->accept("all new", replyInto(reply));
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(*reply, MethodResult::success(okMap(true)));
  EXPECT_EQ(target->text(), L"all new");
  EXPECT_EQ(popup.hideAndFocus, std::vector<HWND>{target->window});
  EXPECT_EQ(popup.showAgain, 0);
}

TEST_F(Replace, AcceptAfterTheTargetClosedAnswersGoneAndShowsThePopupAgain) {
  target->setText(L"some text");
  target->select(0, 4);
  ASSERT_TRUE(captureFromTarget());
  HWND closed = target->window;
  target.reset();
  ASSERT_TRUE(waitFor([&] { return !::IsWindow(closed); }));

  std::optional<MethodResult> reply;
  integration->accept("too late", replyInto(reply));
  // No waiting before this check: a vanished target is noticed inside accept itself, before any
  // step that takes time.
  ASSERT_TRUE(reply.has_value()) << "answered at once";
  EXPECT_EQ(*reply, MethodResult::success(okMap(false, "gone")));
  // Here the popup had been hidden or was about to be, so it returns once with the unsaved
  // suggestion, unlike after a request from the app.
  EXPECT_EQ(popup.showAgain, 1);
}

TEST_F(Replace, AcceptWithoutAPopupTargetIsBusy) {
  std::optional<MethodResult> reply;
  // No capture has run, so there is no target to paste into, and the refusal comes before accept
  // returns.
  integration->accept("nowhere", replyInto(reply));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, MethodResult::success(okMap(false, "busy")));
}

}  // namespace
}  // namespace sorvane
