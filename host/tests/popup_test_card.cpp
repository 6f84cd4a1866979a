/*
 * Each "open" request is stored in the CardState and answered, and then its script decides which
 * call goes back to the host. cardLookup gives the engine a factory that captures the state by
 * reference, and the module it makes publishes its channel there, so a test reads what arrived and
 * sends its own calls through one object. The state must therefore outlive the lookup, the factory
 * and the running module.
 */
#include "host/tests/popup_test_card.h"

#include <memory>

namespace sorvane::popup_testing {
namespace {

EncodableValue key(const char* name) { return EncodableValue(name); }

class Card final : public RunningModule {
 public:
  Card(EngineContext& context, CardState& state) : state_(state), channel_("tolvik/popup", context.messenger) {
    // Published before "ready" goes out, so the state can already reach the card when the host
    // reacts to that call.
    state_.channel = &channel_;
    channel_.setMethodCallHandler(
        [this](const MethodCall& call, std::unique_ptr<MethodResultSink> result) { handle(call, *result); });
    if (state_.readyOnStart) channel_.invokeMethod("ready", {});
  }
  ~Card() override {
    // The handler captures this, so it comes off before the members go; the null pointer then
    // makes CardState::call do nothing.
    channel_.setMethodCallHandler(nullptr);
    state_.channel = nullptr;
  }

 private:
  void report(EncodableValue what) {
    channel_.invokeMethod("history", EncodableMap{{key("entry"), EncodableMap{{key("report"), std::move(what)}}}});
  }

  void handle(const MethodCall& call, MethodResultSink& result) {
    if (call.method == "closed") {
      ++state_.closedCount;
      report("closed");
      result.success();
      return;
    }
    if (call.method != "open" || !call.arguments.asMap()) {
      result.notImplemented();
      return;
    }
    const EncodableMap& request = *call.arguments.asMap();
    state_.opens.push_back(request);
    // Answered before the script runs, so the reply to "open" precedes whatever call the script
    // makes.
    result.success();
    const EncodableValue* script = call.arguments.find("script");
    // A missing or non-string script becomes an empty name, which matches no branch: a request
    // such as {"n": 1} is only recorded.
    const std::string name = script && script->asString() ? *script->asString() : std::string();
    if (name == "show") {
      EncodableMap arguments;
      if (const EncodableValue* height = call.arguments.find("height")) arguments[key("height")] = *height;
      if (const EncodableValue* dark = call.arguments.find("dark")) arguments[key("dark")] = *dark;
      channel_.invokeMethod("show", EncodableValue(std::move(arguments)));
    } else if (name == "accept") {
      const EncodableValue* text = call.arguments.find("text");
      channel_.invokeMethod("accept", EncodableMap{{key("text"), text ? *text : EncodableValue()}},
                            [this](MethodResult reply) { report(describeResult(reply)); });
    } else if (name == "call") {
      const EncodableValue* method = call.arguments.find("method");
      const EncodableValue* arguments = call.arguments.find("arguments");
      if (method && method->asString())
        channel_.invokeMethod(*method->asString(), arguments ? *arguments : EncodableValue());
    } else if (name == "echo") {
      report(call.arguments);
    }
  }

  CardState& state_;
  MethodChannel channel_;
};

}  // namespace

void CardState::call(const std::string& method, EncodableValue arguments, std::function<void(MethodResult)> done) {
  // With no card running, done is dropped without being called, so wait for channel to be set
  // first.
  if (channel) channel->invokeMethod(method, arguments, std::move(done));
}

EntryPointLookup cardLookup(CardState& state) {
  return [&state](std::string_view name) -> EntryPoint {
    if (name != "popupMain") return {};
    return [&state](EngineContext& context) -> std::unique_ptr<RunningModule> {
      return std::make_unique<Card>(context, state);
    };
  };
}

EncodableValue describeResult(const MethodResult& result) {
  switch (result.kind()) {
    case MethodResult::Kind::success:
      return EncodableMap{{key("kind"), key("success")}, {key("value"), result.value()}};
    case MethodResult::Kind::error:
      return EncodableMap{{key("kind"), key("error")},
                          {key("code"), EncodableValue(result.errorCode())},
                          {key("message"), EncodableValue(result.errorMessage().value_or("<none>"))}};
    case MethodResult::Kind::notImplemented:
      break;
  }
  return EncodableMap{{key("kind"), key("notImplemented")}};
}

}  // namespace sorvane::popup_testing
