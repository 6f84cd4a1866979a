// Renders the popup card in every state, light and dark, to PNG files in
// the folder given as the only argument. Each window is 440 px wide and as
// tall as the card last asked the host for, so a card that measures itself
// wrongly shows clipped or with a gap.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/popup/popup_card_screens.h"
#include "app/popup/popup_controller.h"
#include "app/services/popup_bridge.h"
#include "app/tests/controller_test_harness.h"
#include "app/tests/popup_test_host.h"
#include "app/ui/tests/ui_test_rig.h"
#include "engine/qt/qt_surface.h"

namespace sorvane {
namespace {

using testing_support::ControllerHarness;
using testing_support::findItem;
using testing_support::openArguments;
using testing_support::PopupTestHost;

// The constructor and followHost both use this width, so only the height follows what the card
// asks for.
constexpr int kCardWidth = 440;

// The popup window as far as the card sees it.
class PopupWindowSurface final : public QtSurface {
 public:
  // 240 is only a starting height; followHost replaces it once the host has recorded a call that
  // carries one.
  PopupWindowSurface() { window_.resize(kCardWidth, 240); }
  QQmlEngine& qmlEngine() override { return engine_; }
  QQuickWindow& window() override { return window_; }
  // Shows root as the window's content without owning it. A previous root is only unparented, not
  // deleted, and a null root leaves the window without content.
  void setContent(QQuickItem* root) override {
    if (content_) content_->setParentItem(nullptr);
    content_ = root;
    if (!root) return;
    root->setParentItem(window_.contentItem());
    root->setSize(window_.size());
    // Passing root as the context object makes Qt drop this connection when the root is destroyed,
    // so a later height change cannot run the lambda for a root that is gone.
    QObject::connect(&window_, &QQuickWindow::heightChanged, root, [this] { content_->setSize(window_.size()); });
  }

 private:
  QQmlEngine engine_;
  QQuickWindow window_;
  QQuickItem* content_ = nullptr;
};

// One popup process's state over the scripted service.
struct PopupShot {
  explicit PopupShot(ThemeMode mode, bool signedIn = true) {
    // The theme and the sign-in state are set before the card is built, so it starts out in them.
    h.settings.setThemeMode(mode);
    if (signedIn) {
      h.signIn();
    } else {
      h.signOutStored();
    }
    card = std::make_unique<PopupCardScreens>(surface, controller);
    surface.window().show();
    // Neither saveAll nor main catches this, so a window that fails to show ends the whole run
    // instead of costing one picture.
    if (!QTest::qWaitForWindowExposed(&surface.window())) throw std::runtime_error("the popup window was not shown");
    pump();
  }
  ~PopupShot() {
    // The body of a destructor runs before the members are destroyed, so without this reset the
    // controller would be disposed while the card built on it still existed. The last run of the
    // loop lets queued work finish while everything it may use is alive.
    card.reset();
    controller.dispose();
    h.account.dispose();
    h.loop.runUntilIdle();
  }

  // Alternates the harness loop with Qt's event loop, because work done in one can queue work in
  // the other. Several rounds let such a chain play out, and the 20 ms limit keeps the Qt part of
  // six rounds to about 120 ms.
  void pump(int rounds = 6) {
    for (int round = 0; round < rounds; ++round) {
      h.loop.runUntilIdle();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }
  // Real time for the animations (200 ms at most) to end.
  void settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) {
      pump(1);
      QThread::msleep(10);
    }
  }
  // Write answers, held calls and popup settings must be in place before this is called, because
  // it pumps both loops before it returns.
  void open(const std::string& text, const std::string& status = "captured", const std::string& appName = "Mail",
            bool selectedAll = false) {
    // The opening refreshes the profile in the background.
    h.api.meScript.answer(Account{.name = "Ada", .email = "ada@example.com"});
    host.open(openArguments(text, status, appName, selectedAll, !selectedAll, "shortcut"));
    pump();
    followHost();
  }
  // The window at the height the card asked for last, as the host sizes it.
  std::optional<double> followHost() {
    std::optional<double> height;
    for (const PopupTestHost::Call& call : host.calls()) {
      if (call.method != "show" && call.method != "resize") continue;
      if (const EncodableValue* value = call.arguments.find("height")) height = value->asDouble();
    }
    if (height) surface.window().resize(kCardWidth, static_cast<int>(std::lround(*height)));
    pump();
    return height;
  }
  QQuickItem* item(const char* name) { return findItem(*surface.window().contentItem(), QString::fromLatin1(name)); }
  // Sends a real mouse click to the middle of the item, so the item has to lie inside the window;
  // open has already fitted the height for that reason. The height is followed again afterwards
  // because a press can make the card grow or shrink.
  void press(const char* name) {
    QQuickItem* found = item(name);
    if (!found) throw std::runtime_error(std::string("no item ") + name);
    QPointF centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
    QTest::mouseClick(&surface.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    pump();
    followHost();
  }

  bool save(const QDir& folder, const std::string& state, const char* mode) {
    // The first wait lets animations end, so that the height read next is the final one. The
    // second lets the content lay itself out again in the resized window before it is grabbed.
    settle();
    std::optional<double> height = followHost();
    if (!height) {
      std::fprintf(stderr, "%s: the card asked for no height\n", state.c_str());
      return false;
    }
    settle();
    QImage image = surface.window().grabWindow();
    // The state "status_empty" in light mode gives popup_status_empty_light.png.
    QString path = folder.filePath(QString::fromStdString("popup_" + state + "_" + mode + ".png"));
    if (image.isNull() || !image.save(path)) {
      std::fprintf(stderr, "could not save %s\n", qPrintable(path));
      return false;
    }
    std::printf("%s (%.1f px)\n", qPrintable(path), *height);
    return true;
  }

  // Declaration order matters from here on: the host, bridge and controller are built from parts
  // of the harness, and the card from the surface and the controller.
  ControllerHarness h;
  PopupTestHost host{h.messenger.host()};
  ChannelPopupBridge bridge{h.messenger.app()};
  PopupController controller{h.settings, std::nullopt, h.account, h.api, bridge};
  PopupWindowSurface surface;
  std::unique_ptr<PopupCardScreens> card;
};

WriteResult single(std::string text) { return WriteResult{.result = std::move(text)}; }

// kSuggestion corrects the mistakes in this text, such as "the the" and "longer then", so tidying
// it would remove differences that the pictures show.
const char kMessage[] =
    "hi team, i wanted to let you know that the launch is moved to thursday because the the last tests took "
    "longer then we expected.";
const char kSuggestion[] =
    "Hi team, I wanted to let you know that the launch has moved to Thursday, because the last tests took longer "
    "than we expected.";

bool saveAll(const QDir& folder, ThemeMode mode) {
  const char* name = mode == ThemeMode::dark ? "dark" : "light";
  bool ok = true;
  auto shot = [&](const std::string& state, const std::function<void(PopupShot&)>& setUp, bool signedIn = true) {
    PopupShot popup(mode, signedIn);
    setUp(popup);
    // A failed save is remembered in ok but does not stop the remaining shots.
    ok &= popup.save(folder, state, name);
    // A held answer is given once the picture is taken, so that no call is
    // left waiting when the card goes.
    popup.host.release();
    popup.pump();
  };

  shot("loading", [](PopupShot& p) {
    // With the answer held, the request is still waiting when the picture is taken.
    p.h.api.writeScript.hold();
    p.open(kMessage);
  });
  shot("suggestion", [](PopupShot& p) {
    p.h.api.writeScript.answer(single(kSuggestion));
    p.open(kMessage, "captured", "Outlook");
  });
  shot("suggestion_text_unfolded", [](PopupShot& p) {
    p.h.api.writeScript.answer(single(kSuggestion));
    p.open(kMessage, "captured", "Outlook");
    p.press("yourTextToggle");
  });
  shot("unchanged", [](PopupShot& p) {
    // The answer repeats the opened text exactly, which is what makes this the unchanged case.
    p.h.api.writeScript.answer(single("Thanks, see you tomorrow."));
    p.open("Thanks, see you tomorrow.", "captured", "Slack");
  });
  shot("long_suggestion", [](PopupShot& p) {
    std::string longer;
    // Each pass adds 126 characters, so the text ends up 1,008 characters long.
    for (int i = 0; i < 8; ++i) longer += std::string(kSuggestion) + " ";
    p.h.api.writeScript.answer(single(longer));
    p.open(kMessage);
  });
  shot("more_tools", [](PopupShot& p) {
    p.h.api.writeScript.answer(single(kSuggestion));
    p.h.settings.setPopupAction(WritingAction::shorter);
    p.open(kMessage);
  });
  shot("tones", [](PopupShot& p) {
    p.h.api.writeScript.answer(single("Hey team! Quick heads-up: launch moves to Thursday."));
    p.h.settings.setPopupAction(WritingAction::adjustTone);
    p.h.settings.setPopupTone(Tone::friendly);
    p.open(kMessage);
  });
  shot("languages", [](PopupShot& p) {
    p.h.api.writeScript.answer(single("Hallo Team, der Start ist auf Donnerstag verschoben."));
    p.h.settings.setPopupAction(WritingAction::translate);
    p.h.settings.setTranslateLanguage("German");
    p.open(kMessage);
  });
  shot("smart_reply", [](PopupShot& p) {
    p.h.api.writeScript.answer(single("Thanks for letting me know. Thursday works for me."));
    p.h.settings.setPopupAction(WritingAction::smartReply);
    p.open("The launch is moved to Thursday.");
  });
  shot("replies", [](PopupShot& p) {
    p.h.api.writeScript.answer(WriteResult{.replies = {"Sounds good, thanks for the update!",
                                                       "Thanks for letting me know. Is there anything I can help "
                                                       "with before Thursday?",
                                                       "Noted. I'll move our review to Friday."}});
    p.h.settings.setPopupAction(WritingAction::reply);
    p.open("The launch is moved to Thursday.");
    p.press("copyReply-1");
  });
  shot("error", [](PopupShot& p) {
    p.h.api.writeScript.fail(
        SorvaneException(SorvaneErrorKind::unavailable, "Sorvane is busy right now. Please try again in a moment."));
    p.open(kMessage);
  });
  shot("error_blocked", [](PopupShot& p) {
    p.h.api.writeScript.fail(SorvaneException(SorvaneErrorKind::blocked, "Your account can't use this right now."));
    p.open(kMessage);
  });
  shot("accept_failed", [](PopupShot& p) {
    // The call itself succeeds; the refusal is in the returned map, as ok false with an error
    // code.
    p.host.answer("accept",
                  PopupTestHost::Answer::success(EncodableMap{{EncodableValue("ok"), EncodableValue(false)},
                                                              {EncodableValue("error"), EncodableValue("focus")}}));
    p.h.api.writeScript.answer(single(kSuggestion));
    p.open(kMessage, "captured", "Outlook");
    p.press("acceptButton");
  });
  shot("accepting", [](PopupShot& p) {
    // The press returns with accept still unanswered, and the release in shot answers it after the
    // picture.
    p.host.hold("accept");
    p.h.api.writeScript.answer(single(kSuggestion));
    p.open(kMessage, "captured", "Outlook");
    p.press("acceptButton");
  });
  shot("copied", [](PopupShot& p) {
    p.h.api.writeScript.answer(single(kSuggestion));
    p.open(kMessage);
    p.press("copyButton");
  });
  shot(
      "signed_out", [](PopupShot& p) { p.open(kMessage); }, false);
  shot("review", [](PopupShot& p) {
    std::string whole;
    while (whole.size() < 1200) whole += std::string(kMessage) + "\n";
    p.open(whole, "captured", "Word", true);
  });
  // These states open with empty text and differ only in the status passed.
  for (const char* status : {"empty", "emptyField", "notText", "clipboard", "focusChanged"}) {
    shot(std::string("status_") + status, [status](PopupShot& p) { p.open("", status, "Remote Desktop"); });
  }
  return ok;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  sorvane::testing_support::ensureGuiApplication();
  QDir folder(QString::fromLocal8Bit(argv[1]));
  // Creates the folder with any missing parents, and also succeeds when it already exists.
  if (!folder.mkpath(".")) {
    std::fprintf(stderr, "could not create %s\n", argv[1]);
    return 1;
  }
  bool ok = true;
  // Each mode saves 22 pictures, 44 in a full run; dark is still rendered when a light picture
  // failed, and the exit code then reports it.
  for (sorvane::ThemeMode mode : {sorvane::ThemeMode::light, sorvane::ThemeMode::dark})
    ok &= sorvane::saveAll(folder, mode);
  return ok ? 0 : 1;
}
