import QtQuick
import Sorvane

Column {
    objectName: "scopeStep"
    StepHeading {
        width: parent.width
        headline: "Where should Sorvane work?"
        paragraph: "Choose whether Sorvane is available across Windows or only in specific apps. You can change this later in Settings."
    }
    ScopeSelector { width: parent.width }
}
