#pragma once

#include <string_view>

#include "engine/entry_point.h"

namespace sorvane {

// The app module's entry points for engines with screens. "main" starts
// the app as the headless entry point does and, when the engine's surface
// is the Qt engine's, builds the screens on it; "popupMain" starts the
// popup process's module the same way and, on the Qt engine's surface,
// builds the card on it; any other name gives an empty function.
EntryPoint findUiEntryPoint(std::string_view name);

}  // namespace sorvane
