#pragma once

// A surface that draws nothing the module controls but passes on the keys
// pressed in its view, so that a module without screens can still answer
// the keys its screens would (the headless engine's).

#include "base/notifier.h"
#include "engine/entry_point.h"

namespace sorvane {

struct ViewKeyPress {
  enum class Key { enter, escape, other };
  Key key = Key::other;
  bool control = false;
};

class KeyInputSurface : public ViewSurface {
 public:
  // Emits each key pressed while the view has the keyboard focus.
  virtual EventStream<ViewKeyPress>& keyPresses() = 0;
};

}  // namespace sorvane
