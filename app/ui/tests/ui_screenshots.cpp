// Renders the shell, the controls gallery, Home, Account, each onboarding
// step, the scope selector and the states of the Write and Create pages in
// light and dark, 500 and 1200 px wide, to PNG files in the folder given as
// the only argument.

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <cstdio>
#include <memory>
#include <string>

#include "app/ui/tests/ui_test_rig.h"

using sorvane::EncodableMap;
using sorvane::EncodableValue;
using sorvane::SorvaneErrorKind;
using sorvane::SorvaneException;
using sorvane::TargetApp;
using sorvane::testing_support::repliesOf;
using sorvane::testing_support::resultOf;
using sorvane::ThemeMode;
using sorvane::WorkScope;
using sorvane::testing_support::UiRig;
using sorvane::testing_support::UiRigOptions;

namespace {

bool save(UiRig& rig, const QString& path) {
  // Give animations started by the last change time to settle.
  rig.pumpUntil([] { return false; }, std::chrono::milliseconds(450));
  QImage image = rig.view().grabWindow();
  if (image.isNull() || !image.save(path)) {
    std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

QString shotName(const char* screen, const char* mode, int width) {
  return QStringLiteral("%1_%2_%3.png").arg(QString::fromLatin1(screen), QString::fromLatin1(mode)).arg(width);
}

// The screens of this rig's account state, each after its page is shown.
bool saveScreens(const QDir& folder, ThemeMode mode, const char* modeName, int width, bool signedIn) {
  UiRig rig(UiRigOptions{.signedIn = signedIn});
  rig.h.settings.setThemeMode(mode);
  rig.h.settings.setScope(WorkScope::selectedApps);
  rig.h.settings.addApp(TargetApp("Slack", "slack.exe"));
  rig.show(width, 800);
  const char* account = signedIn ? "signed_in" : "signed_out";
  bool ok = save(rig, folder.filePath(shotName(signedIn ? "home_signed_in" : "home_signed_out", modeName, width)));
  rig.call("appShell", "goTo", QStringLiteral("account"));
  ok &= save(rig, folder.filePath(shotName((std::string("account_") + account).c_str(), modeName, width)));
  return ok;
}

bool saveOnboarding(const QDir& folder, ThemeMode mode, const char* modeName, int width) {
  UiRig rig(UiRigOptions{.setupComplete = false});
  rig.h.settings.setThemeMode(mode);
  rig.h.settings.setScope(WorkScope::everywhere);
  rig.h.settings.excludeApp(TargetApp("Password Vault", "vault.exe"));
  rig.show(width, 800);
  bool ok = true;
  for (const char* step : {"welcome", "signIn", "scope", "done"}) {
    rig.call("onboardingFlow", "goToStep", QString::fromLatin1(step));
    ok &= save(rig, folder.filePath(shotName((std::string("onboarding_") + step).c_str(), modeName, width)));
  }
  // The scope selector with its app picker, on the scope step.
  rig.h.settings.setScope(WorkScope::selectedApps);
  rig.h.settings.addApp(TargetApp("Slack", "slack.exe"));
  rig.h.settings.addApp(TargetApp("Obsidian", "Obsidian.exe"));
  rig.call("onboardingFlow", "goToStep", QStringLiteral("scope"));
  ok &= save(rig, folder.filePath(shotName("scope_selected_apps", modeName, width)));
  return ok;
}

void setText(UiRig& rig, const char* field, const QString& text) {
  if (QQuickItem* item = rig.find(QString::fromLatin1(field))) item->setProperty("text", text);
  rig.pump();
}

void goTo(UiRig& rig, const char* destination) {
  rig.call("appShell", "goTo", QString::fromLatin1(destination));
  rig.pumpUntil([&] { return !rig.property("pages", "busy").toBool(); });
}

EncodableValue mailCapture(const char* status) {
  EncodableMap map;
  map.emplace(EncodableValue("status"), EncodableValue(status));
  map.emplace(EncodableValue("name"), EncodableValue("Mail"));
  map.emplace(EncodableValue("executable"), EncodableValue("mail.exe"));
  map.emplace(EncodableValue("windowId"), EncodableValue(std::int64_t{4242}));
  map.emplace(EncodableValue("text"), EncodableValue("hi team, can we move the review to thursday? i wont make it "
                                                     "on wednesday because of the trip"));
  return EncodableValue(std::move(map));
}

constexpr char kDraft[] =
    "hi team, can we move the review to thursday? i wont make it on wednesday because of the trip. sorry for the "
    "short notice";

// Every state of the Write page, then of the Create page.
bool saveWriteAndCreate(const QDir& folder, ThemeMode mode, const char* modeName, int width) {
  UiRig rig(UiRigOptions{.signedIn = true});
  rig.h.settings.setThemeMode(mode);
  rig.show(width, 800);
  goTo(rig, "write");
  auto shot = [&](const char* name) { return save(rig, folder.filePath(shotName(name, modeName, width))); };
  bool ok = shot("write_idle");

  setText(rig, "writeInput", QString::fromLatin1(kDraft));
  auto held = rig.h.api.writeScript.hold();
  rig.scopes().writing->run("rewrite");
  rig.pump();
  ok &= shot("write_loading");
  held.answer(resultOf("Hi team, could we move the review to Thursday? I won't be able to make it on Wednesday "
                       "because of my trip. Sorry for the short notice."));
  rig.pump();
  ok &= shot("write_result");
  rig.call("writeScreen", "copyResult");
  setText(rig, "writeInput", QString::fromLatin1(kDraft) + " and thanks");
  ok &= shot("write_stale_copied");
  // The later states without the toast over them.
  if (QObject* toast = rig.root().findChild<QObject*>("writeToast")) QMetaObject::invokeMethod(toast, "close");

  rig.h.api.writeScript.fail(
      SorvaneException(SorvaneErrorKind::network, "Sorvane can't reach the service. Check your connection."));
  rig.scopes().writing->run("shorter");
  rig.pump();
  ok &= shot("write_error");
  rig.writing->dismissError();

  rig.h.api.writeScript.answer(repliesOf({"Thursday works for me, see you then.",
                                          "No problem, I'll move it to Thursday at 10.",
                                          "Thanks for the heads-up. Safe travels!"}));
  rig.scopes().writing->run("reply");
  rig.pump();
  ok &= shot("write_replies");

  rig.desktopHost.sendShortcut(mailCapture("elevated"));
  setText(rig, "writeInput", QString(20'001, 'a'));
  ok &= shot("write_too_long_notice");

  rig.desktopHost.sendShortcut(mailCapture("captured"));
  rig.pump();
  rig.h.api.writeScript.answer(resultOf("Hi team, could we move the review to Thursday?"));
  rig.scopes().writing->run("rewrite");
  rig.pump();
  ok &= shot("write_source");
  rig.call("writeScreen", "askReplace");
  ok &= shot("write_replace_dialog");
  if (QObject* dialog = rig.root().findChild<QObject*>("replaceDialog")) QMetaObject::invokeMethod(dialog, "close");
  rig.pump();

  goTo(rig, "create");
  ok &= shot("create_email");
  setText(rig, "aboutInput", "my manager");
  setText(rig, "mainInput", "need monday off for a family event, report done before");
  auto creating = rig.h.api.writeScript.hold();
  rig.scopes().create->generate();
  rig.pump();
  ok &= shot("create_loading");
  creating.answer(resultOf("Subject: Day off on Monday\n\nHi Sam,\n\nI'd like to take Monday off for a family "
                           "event. I'll finish the report before I go.\n\nThanks,\nAda"));
  rig.pump();
  ok &= shot("create_email_result");

  rig.scopes().create->select("proposal");
  rig.pump();
  setText(rig, "mainInput", "Looking for a Laravel developer to build a small online shop.");
  rig.h.api.writeScript.fail(SorvaneException(SorvaneErrorKind::signedOut, "Sign in to Sorvane to use the writing tools."));
  rig.scopes().create->generate();
  rig.pump();
  ok &= shot("create_proposal_error");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  sorvane::testing_support::ensureGuiApplication();
  QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(".")) {
    std::fprintf(stderr, "could not create %s\n", argv[1]);
    return 1;
  }
  bool ok = true;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    const char* modeName = mode == ThemeMode::light ? "light" : "dark";
    for (int width : {500, 1200}) {
      UiRig rig;
      rig.h.settings.setThemeMode(mode);
      rig.show(width, 800);
      ok &= save(rig, folder.filePath(QStringLiteral("shell_%1_%2.png").arg(modeName).arg(width)));

      QQmlComponent component(&rig.engine(), QUrl("qrc:/qt/qml/Sorvane/controls/ControlsGallery.qml"));
      std::unique_ptr<QObject> gallery(component.create(qmlContext(&rig.root())));
      auto* item = qobject_cast<QQuickItem*>(gallery.get());
      if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
      }
      item->setParentItem(&rig.root());
      item->setSize(QSizeF(width, 800));
      item->setZ(10);
      ok &= save(rig, folder.filePath(QStringLiteral("controls_%1_%2.png").arg(modeName).arg(width)));
      gallery.reset();
      ok &= saveScreens(folder, mode, modeName, width, true);
      ok &= saveScreens(folder, mode, modeName, width, false);
      ok &= saveOnboarding(folder, mode, modeName, width);
      ok &= saveWriteAndCreate(folder, mode, modeName, width);
    }
  }
  return ok ? 0 : 1;
}
