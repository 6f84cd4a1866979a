/*
 * Selects Qt Quick's software renderer unless either variable is set, even to an empty value,
 * which leaves the choice to Qt.
 */
#include "engine/qt/scene_graph.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace sorvane {

void chooseSceneGraphBackend() {
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) return;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace sorvane
