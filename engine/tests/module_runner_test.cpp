/*
 * Checks the engine-neutral module runner on a test loop, with no window or Qt. A runner takes its
 * arguments at construction and an entry point through run(), which only queues it; runUntilIdle()
 * then lets it start, so tests can look at the state before and after. The probe module copies
 * what its context offered into a Probe owned by the test, which must outlive the runner because
 * the module writes to it while being destroyed.
 */
#include "engine/module_runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/method_channel.h"
#include "base/task.h"
#include "base/testing/test_loop.h"

namespace sorvane {
namespace {

// Records what the engine handed it and what happened to it afterwards.
struct Probe {
  std::vector<std::string> arguments;
  std::vector<EngineLifecycle> lifecycle;
  bool destroyed = false;
  // Tells whether the context was still usable in the module's destructor, and so whether the
  // module went before the things it had been given.
  bool lifecycleOpenAtDestruction = false;
};

class ProbeModule final : public RunningModule {
 public:
  ProbeModule(EngineContext& context, Probe& probe) : context_(context), probe_(probe) {
    probe_.arguments = context.arguments;
    subscription_ =
        context.lifecycle.listen([this](const EngineLifecycle& state) { probe_.lifecycle.push_back(state); });
  }
  ~ProbeModule() override {
    probe_.destroyed = true;
    // Reads through the reference kept from the constructor, so the context has to outlive the
    // module.
    probe_.lifecycleOpenAtDestruction = !context_.lifecycle.isClosed();
  }

 private:
  EngineContext& context_;
  Probe& probe_;
  Subscription subscription_;
};

// Holds the probe by reference; the module itself is made only when the loop calls the entry
// point.
EntryPoint probeEntry(Probe& probe) {
  return [&probe](EngineContext& context) -> std::unique_ptr<RunningModule> {
    return std::make_unique<ProbeModule>(context, probe);
  };
}

TEST(ModuleRunner, RunsTheEntryPointFromTheLoopWithTheArgumentsInOrder) {
  TestLoop loop;
  Probe probe;
  // The empty argument in the middle must survive: dropping it would shift the ones after it.
  ModuleRunner runner(loop, {"--background", "", "--updated"});
  runner.run(probeEntry(probe));
  EXPECT_FALSE(runner.isRunning()) << "the entry point ran inside run()";
  loop.runUntilIdle();
  EXPECT_TRUE(runner.isRunning());
  EXPECT_EQ(probe.arguments, (std::vector<std::string>{"--background", "", "--updated"}));
}

TEST(ModuleRunner, CarriesChannelsBothWaysBetweenHostAndModule) {
  TestLoop loop;
  ModuleRunner runner(loop, {});
  BinaryMessenger* appSide = nullptr;
  runner.run([&](EngineContext& context) -> std::unique_ptr<RunningModule> {
    // The address outlives the entry point's call and is used below while the runner, declared
    // earlier, still exists.
    appSide = &context.messenger;
    return std::make_unique<RunningModule>();
  });
  loop.runUntilIdle();
  ASSERT_NE(appSide, nullptr);

  MethodChannel hostChannel("tolvik/test", runner.hostMessenger());
  hostChannel.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
    result->success(EncodableValue("host got " + call.method));
  });
  // Both ends share one channel name on opposite messengers, so each handler answers the other
  // side's calls and not its own.
  MethodChannel appChannel("tolvik/test", *appSide);
  appChannel.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResultSink> result) {
    result->success(EncodableValue("app got " + call.method));
  });

  std::optional<MethodResult> fromHost, fromApp;
  // Both calls are made before the loop turns, so the two directions are in flight together; the
  // differing prefixes show which side answered.
  appChannel.invokeMethod("ping", {}, [&](MethodResult r) { fromHost = std::move(r); });
  hostChannel.invokeMethod("pong", {}, [&](MethodResult r) { fromApp = std::move(r); });
  loop.runUntilIdle();
  ASSERT_TRUE(fromHost && fromApp);
  EXPECT_EQ(fromHost->value(), EncodableValue("host got ping"));
  EXPECT_EQ(fromApp->value(), EncodableValue("app got pong"));
}

TEST(ModuleRunner, ReportsEachLifecycleChangeOnce) {
  TestLoop loop;
  Probe probe;
  ModuleRunner runner(loop, {});
  runner.run(probeEntry(probe));
  loop.runUntilIdle();
  // Six reports become four: the second resumed and the second hidden repeat the state before them
  // and are dropped, while the last resumed follows hidden and counts as a change.
  for (EngineLifecycle state : {EngineLifecycle::resumed, EngineLifecycle::resumed, EngineLifecycle::inactive,
                                EngineLifecycle::hidden, EngineLifecycle::hidden, EngineLifecycle::resumed}) {
    runner.reportLifecycle(state);
  }
  EXPECT_EQ(probe.lifecycle, (std::vector<EngineLifecycle>{EngineLifecycle::resumed, EngineLifecycle::inactive,
                                                           EngineLifecycle::hidden, EngineLifecycle::resumed}));
}

TEST(ModuleRunner, DestroysTheModuleBeforeWhatItWasGiven) {
  TestLoop loop;
  Probe probe;
  {
    // The inner scope ends the runner while the probe and the loop live on, so the destructor's
    // findings can be read afterwards.
    ModuleRunner runner(loop, {});
    runner.run(probeEntry(probe));
    loop.runUntilIdle();
  }
  EXPECT_TRUE(probe.destroyed);
  EXPECT_TRUE(probe.lifecycleOpenAtDestruction);
}

TEST(ModuleRunner, StartsNothingWhenDestroyedBeforeTheLoopRuns) {
  TestLoop loop;
  Probe probe;
  bool ran = false;
  {
    ModuleRunner runner(loop, {});
    // Queued but not yet run when the runner goes. The loop outlives it, so the queued start must
    // notice that its runner is gone and do nothing.
    runner.run([&](EngineContext& context) -> std::unique_ptr<RunningModule> {
      ran = true;
      return std::make_unique<ProbeModule>(context, probe);
    });
  }
  loop.runUntilIdle();
  EXPECT_FALSE(ran);
}

TEST(ModuleRunner, AFailingEntryPointLeavesNothingRunningAndIsReported) {
  TestLoop loop;
  ModuleRunner runner(loop, {});
  std::exception_ptr reported;
  // The exception is thrown inside the loop's turn, not in run(), so it reaches the test through
  // this handler. The old handler is put back before the checks, as this one refers to a local.
  UnhandledTaskFailure previous = setUnhandledTaskFailureHandler([&](std::exception_ptr e) { reported = e; });
  runner.run([](EngineContext&) -> std::unique_ptr<RunningModule> { throw std::runtime_error("entry failed"); });
  loop.runUntilIdle();
  setUnhandledTaskFailureHandler(previous);
  EXPECT_FALSE(runner.isRunning());
  ASSERT_TRUE(reported);
  EXPECT_THROW(std::rethrow_exception(reported), std::runtime_error);
}

}  // namespace
}  // namespace sorvane
