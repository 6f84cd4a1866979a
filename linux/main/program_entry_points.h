#pragma once

#include <string_view>

#include "engine/entry_point.h"

namespace sorvane {

// The app module's entry points as this build has them: with its screens
// when they are built, else the portable core that runs without screens.
EntryPoint programEntryPoint(std::string_view name);

}  // namespace sorvane
