#pragma once

#include <cstdint>

namespace sorvane {

// The popup host role of the executable, for the main process whose link
// window has the handle `mainLinkWindow`; returns the process's exit code.
//
// The popup host (its link with the main process, the card window and the
// watchdog) is not part of this build yet: until it is, every start in this
// role fails with exit code 1, the code of a popup host that cannot reach its
// main process. Nothing in this build starts one.
int runPopupProcess(std::uint64_t mainLinkWindow);

}  // namespace sorvane
