#include "host/window/background_owner.h"

namespace sorvane {

CloseDecision decideClose(bool runInBackground, bool quitting, bool trayExists, bool balloonShown) {
  if (!runInBackground || quitting || !trayExists) return {};
  return {true, !balloonShown};
}

}  // namespace sorvane
