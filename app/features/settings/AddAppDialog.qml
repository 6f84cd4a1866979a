import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Sorvane

// Names an app by hand. `appChosen` carries the trimmed name and program
// file once both are valid; closing any other way gives nothing.
Dialog {
    id: dialog
    signal appChosen(string name, string executable)
    property string nameError
    property string programError

    // The message for each field, empty when it is fine.
    function nameProblem(name) { return name.trim() === "" ? "Enter a name." : "" }
    function programProblem(program) {
        var trimmed = program.trim()
        if (trimmed === "") return "Enter the program file name."
        if (!trimmed.toLowerCase().endsWith(".exe")) return "Program files end in .exe"
        return ""
    }
    function submit() {
        nameError = nameProblem(nameField.text)
        programError = programProblem(programField.text)
        if (nameError !== "" || programError !== "") return false
        var name = nameField.text.trim()
        var program = programField.text.trim()
        close()
        appChosen(name, program)
        return true
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 24
    topPadding: 8
    title: "Add an app"
    onAboutToShow: {
        nameField.text = ""
        programField.text = ""
        nameError = ""
        programError = ""
    }
    onOpened: nameField.forceActiveFocus()

    background: Rectangle {
        radius: 20
        color: AppTheme.colors.surfaceContainerHigh
    }
    header: Text {
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        bottomPadding: 8
        text: dialog.title
        font: AppTheme.titleLarge
        color: AppTheme.colors.onSurface
    }
    contentItem: Item {
        implicitWidth: 380
        implicitHeight: form.implicitHeight
    Column {
        id: form
        width: 380
        spacing: 6
        Text { text: "App name"; font: AppTheme.labelLarge; color: AppTheme.colors.onSurface }
        AppTextField {
            id: nameField
            objectName: "addAppName"
            width: parent.width
            placeholderText: "e.g. Obsidian"
            onAccepted: programField.forceActiveFocus()
        }
        Text {
            objectName: "addAppNameError"
            visible: dialog.nameError !== ""
            text: dialog.nameError
            font: AppTheme.bodySmall
            color: AppTheme.colors.error
        }
        Item { width: 1; height: 8 }
        Text { text: "Program file"; font: AppTheme.labelLarge; color: AppTheme.colors.onSurface }
        AppTextField {
            id: programField
            objectName: "addAppProgram"
            width: parent.width
            placeholderText: "e.g. Obsidian.exe"
            onAccepted: dialog.submit()
        }
        Text {
            objectName: "addAppProgramError"
            visible: dialog.programError !== ""
            text: dialog.programError
            font: AppTheme.bodySmall
            color: AppTheme.colors.error
        }
    }
    }
    footer: Item {
        implicitHeight: footerRow.implicitHeight + 20
        Row {
            id: footerRow
            anchors.right: parent.right
            anchors.rightMargin: 24
            spacing: 8
            AppButton {
                objectName: "addAppCancel"
                kind: "text"
                text: "Cancel"
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "addAppSubmit"
                kind: "filled"
                text: "Add"
                onClicked: dialog.submit()
            }
        }
    }
}
