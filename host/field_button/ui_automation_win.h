#pragma once

// The UI Automation client over COM. Button thread only; COM must be
// initialised on it.

#include <memory>

#include "host/field_button/automation.h"

namespace sorvane {

// CUIAutomation8, else CUIAutomation; none where neither is registered
// (Wine 8).
std::unique_ptr<Automation> createUiAutomation();

}  // namespace sorvane
