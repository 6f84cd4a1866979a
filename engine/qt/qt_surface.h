#pragma once

// What the Qt engine offers the app module: the QML engine its screens are
// created in and the window they are shown in.

#include "engine/entry_point.h"

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace sorvane {

class QtSurface : public ViewSurface {
 public:
  // The engine every screen of the module is created in; it outlives the
  // module.
  virtual QQmlEngine& qmlEngine() = 0;
  // The window the module's screens are shown in; it outlives the module.
  virtual QQuickWindow& window() = 0;
  // Shows `root` as the whole content of the window, sized to it, in place
  // of any content shown before. The module keeps owning `root` and
  // removes it (setContent(nullptr)) or destroys it before it ends.
  virtual void setContent(QQuickItem* root) = 0;
};

}  // namespace sorvane
