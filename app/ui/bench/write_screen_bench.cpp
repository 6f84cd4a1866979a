// The Write page in a real window under the display of scripts/setup:
// - a key typed into the input while it holds 20,000 characters (in
//   paragraphs of about 600, and as one paragraph), until the next frame
//   is on screen;
// - Rewrite pressed until the result's first frame, against the stand-in
//   service on loopback, less the time the write request itself took (the
//   service's own time, as the client sees it).
// Each iteration is timed by hand; the reports give the medians.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/ui/tests/ui_test_rig.h"

namespace sorvane {
namespace {

using testing_support::StandInService;
using testing_support::UiRig;
using testing_support::UiRigOptions;

constexpr int kRepetitions = 9;
constexpr qint64 kGuardMs = 30'000;

// Runs the controllers' loop and Qt's events, without sleeping, until
// `done`.
template <class Done>
void spinUntil(UiRig& rig, Done done) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > kGuardMs) throw std::runtime_error("the window stopped answering");
    rig.h.loop.runUntilIdle();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

// Counts the frames the window puts on screen.
struct FrameCounter {
  explicit FrameCounter(QQuickWindow& window) {
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { ++frames; });
  }
  int frames = 0;
};

void goToWrite(UiRig& rig) {
  rig.call("appShell", "goTo", QStringLiteral("write"));
  rig.pumpUntil([&] { return !rig.property("pages", "busy").toBool(); });
  rig.pump();
}

void BM_TypingInto20000Characters(benchmark::State& state) {
  UiRig rig(UiRigOptions{.signedIn = true});
  rig.show(1200, 800);
  goToWrite(rig);
  QQuickItem* field = rig.find(QStringLiteral("writeInput"));
  if (!field) throw std::runtime_error("no input field");
  // One short of the limit: typing a character and taking it back keeps
  // the text at 19,999 and 20,000 characters.
  // Paragraphs of about state.range(0) characters (a pasted report or long
  // mail has some hundreds; 20000 is one paragraph, the worst case for the
  // text layout); the caret ends the last one.
  const qsizetype paragraph = state.range(0);
  QString text;
  qsizetype inParagraph = 0;
  for (int i = 0; text.size() < 19'999; ++i) {
    QString word = QStringLiteral("Word%1").arg(i % 97);
    text += word;
    inParagraph += word.size() + 1;
    if (inParagraph >= paragraph) {
      text += QStringLiteral("\n\n");
      inParagraph = 0;
    } else {
      text += QLatin1Char(' ');
    }
  }
  text.truncate(19'999);
  field->setProperty("text", text);
  field->forceActiveFocus();
  field->setProperty("cursorPosition", text.size());
  rig.pumpUntil([] { return false; }, std::chrono::milliseconds(500));
  FrameCounter counter(rig.view());
  bool typing = true;
  for (auto _ : state) {
    int before = counter.frames;
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(&rig.view(), typing ? Qt::Key_A : Qt::Key_Backspace);
    spinUntil(rig, [&] { return counter.frames > before; });
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    typing = !typing;
  }
  if (rig.writing->input().text.size() < 19'999) state.SkipWithError("the keys did not reach the field");
}
BENCHMARK(BM_TypingInto20000Characters)->Arg(600)->Arg(20'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(40);

// Measures the write request as the client sees it.
class TimedApi final : public SorvaneApi {
 public:
  explicit TimedApi(SorvaneApi& inner) : inner_(inner) {}

  Task<Account> me(std::string_view token) override { return inner_.me(token); }
  Task<std::optional<AppRelease>> latestRelease() override { return inner_.latestRelease(); }
  Task<SignInResult> exchangeCode(std::string code, DeviceInfo device, std::string verifier) override {
    return inner_.exchangeCode(std::move(code), std::move(device), std::move(verifier));
  }
  Task<void> signOut(std::string_view token) override { return inner_.signOut(token); }
  Task<WriteResult> write(WritingAction action, WriteInputs inputs) override;

  qint64 lastWriteNs = 0;

 private:
  SorvaneApi& inner_;
};

Task<WriteResult> TimedApi::write(WritingAction action, WriteInputs inputs) {
  QElapsedTimer timer;
  timer.start();
  Task<WriteResult> writing = inner_.write(action, std::move(inputs));
  WriteResult result = co_await writing;
  lastWriteNs = timer.nsecsElapsed();
  co_return result;
}

Task<bool> openNothing(Uri) { co_return false; }

void BM_RunToResultFrame(benchmark::State& state) {
  StandInService service(QStringLiteral(SORVANE_SERVICE_BINARY));
  UiRig rig;
  std::unique_ptr<TimedApi> timed;
  rig.wrapServiceApi = [&](SorvaneApi& api) -> SorvaneApi& {
    timed = std::make_unique<TimedApi>(api);
    return *timed;
  };
  service.addSession(rig, "session-token-for-the-write-bench", "Ada");
  rig.useService(service.origin(), [](const Uri& uri) { return openNothing(uri); },
                 "session-token-for-the-write-bench");
  rig.show(1200, 800);
  goToWrite(rig);
  QQuickItem* field = rig.find(QStringLiteral("writeInput"));
  if (!field) throw std::runtime_error("no input field");
  field->setProperty("text", QStringLiteral("thanks for yesterday, the meeting was realy helpfull and i learned alot"));
  rig.pump();
  FrameCounter counter(rig.view());
  for (auto _ : state) {
    rig.writing->discardResult();
    rig.pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    QQuickItem* rewrite = rig.find(QStringLiteral("tool-rewrite"));
    QPointF centre = rewrite->mapToScene(QPointF(rewrite->width() / 2, rewrite->height() / 2));
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(&rig.view(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    spinUntil(rig, [&] { return rig.writing->status() != WritingStatus::loading && !rig.writing->isRunning(); });
    int before = counter.frames;
    spinUntil(rig, [&] { return counter.frames > before; });
    qint64 total = timer.nsecsElapsed();
    if (rig.writing->status() != WritingStatus::success) {
      state.SkipWithError("the service did not answer with a result");
      break;
    }
    state.SetIterationTime(static_cast<double>(total - timed->lastWriteNs) / 1e9);
  }
}
BENCHMARK(BM_RunToResultFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->Iterations(10);

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  sorvane::testing_support::ensureGuiApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
