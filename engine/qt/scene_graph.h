#pragma once

namespace sorvane {

// Qt Quick draws with its software renderer unless the environment names
// another backend (QT_QUICK_BACKEND, QSG_RHI_BACKEND). The screens are flat
// controls, text and a few painted shapes, which the software renderer
// draws alike, and the program then reaches its first frame sooner and
// stays at less than half the memory of the OpenGL stack (see
// linux/bench/startup_bench). Must run before the application object and
// any Qt Quick window exist.
void chooseSceneGraphBackend();

}  // namespace sorvane
