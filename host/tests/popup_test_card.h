#pragma once

// A stand-in for the app module's popup card, run by the popup window's
// engine as "popupMain": it answers the "tolvik/popup" calls the way the card
// does and does what each "open" request's "script" asks, so that tests can
// drive the channel from either process.

#include <functional>
#include <string>
#include <vector>

#include "base/encodable_value.h"
#include "base/method_channel.h"
#include "engine/entry_point.h"

namespace sorvane::popup_testing {

// What the card saw and how to reach it; one per running card, for tests in
// the card's own process.
struct CardState {
  // Calls "ready" as soon as the card starts.
  bool readyOnStart = true;
  std::vector<EncodableMap> opens;
  int closedCount = 0;
  // The card's side of "tolvik/popup"; null until the card runs.
  MethodChannel* channel = nullptr;

  void call(const std::string& method, EncodableValue arguments = {}, std::function<void(MethodResult)> done = {});
};

// Scripts of an "open" request ("script" key):
//   "show"   calls "show" with the request's "height" and "dark" when given;
//   "accept" calls "accept" with the request's "text" and reports the reply;
//   "call"   calls the request's "method" with its "arguments";
//   "echo"   reports the request.
// A report is a "history" call whose entry is {"report": ...}; "closed" is
// reported as {"report": "closed"}.
EntryPointLookup cardLookup(CardState& state);

// The reply of an "accept" as the card reports it.
EncodableValue describeResult(const MethodResult& result);

}  // namespace sorvane::popup_testing
