#include "host/popup/popup_process.h"

namespace sorvane {

int runPopupProcess(std::uint64_t) { return 1; }

}  // namespace sorvane
