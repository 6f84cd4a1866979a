import QtQuick
import QtQuick.Controls.Basic
import Sorvane

// Every shared control on one page, for screenshots and visual checks.
Rectangle {
    id: gallery
    objectName: "controlsGallery"
    color: AppTheme.colors.surface

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        Column {
            id: column
            x: 24
            y: 24
            width: gallery.width - 48
            spacing: 18

            Row {
                spacing: 16
                BrandMark { size: 42; wordmark: true }
                BrandMark { size: 36 }
                BrandMark { size: 24 }
                ThemeToggle {}
            }
            Flow {
                width: parent.width
                spacing: 8
                QuietButton { label: "Rewrite"; iconName: "auto_awesome"; selected: true; pressAction: function () {} }
                QuietButton { label: "Professional"; prefix: "Tone"; dropDown: true; pressAction: function () {} }
                QuietButton { label: "No action"; iconName: "edit"; prefix: "Off" }
                QuietMenu {
                    key: "tone"
                    label: "Friendly"
                    prefix: "Tone"
                    items: [{ key: "friendly", label: "Friendly", value: "friendly" }, { key: "casual", label: "Casual", value: "casual" }]
                    currentValue: "friendly"
                }
                AppButton { text: "Start writing"; iconName: "edit_note" }
                AppButton { text: "Create"; kind: "tonal"; iconName: "auto_awesome" }
                AppButton { text: "Change"; kind: "outlined" }
                AppButton { text: "Cancel"; kind: "text" }
                AppChip { text: "Shorter" }
                AppChip { text: "Longer"; checked: true; checkable: true }
            }
            AppTextField { width: Math.min(parent.width, 360); placeholderText: "Search history" }
            Rectangle {
                width: Math.min(parent.width, 360)
                height: 56
                radius: 8
                color: "transparent"
                border.color: AppTheme.colors.divider
                PlainInput { anchors.fill: parent; anchors.margins: 8; hint: "Type or paste your text here, then choose what Sorvane should do with it." }
            }
            StatusMessage { width: parent.width; kind: "loading"; text: "Writing your suggestion…" }
            StatusMessage { width: parent.width; kind: "success"; text: "Copied to the clipboard." }
            StatusMessage { width: parent.width; kind: "error"; text: "Couldn't reach Sorvane." ; AppButton { text: "Retry"; kind: "text" } }
            StatusMessage { width: parent.width; kind: "info"; text: "History is off." }
            Skeleton {
                label: "Loading"
                width: Math.min(parent.width, 420)
                height: 90
                Row {
                    spacing: 12
                    SkeletonBox { width: 48; height: 48 }
                    SkeletonLines { width: Math.min(gallery.width - 48, 420) - 60; count: 3 }
                }
            }
            PrivacyNote {
                width: Math.min(parent.width, 520)
                text: "Your text is sent to Sorvane only when you ask for a suggestion, and is not stored there."
            }
            Row {
                spacing: 12
                Rectangle {
                    width: pill.implicitWidth + 20
                    height: 24
                    radius: 12
                    color: AppTheme.alpha(AppTheme.success, 0.12)
                    CenteredLabel { id: pill; anchors.centerIn: parent; text: "Ready"; color: AppTheme.success; font.pixelSize: 12; font.weight: Font.DemiBold }
                }
                LabelWithTip { text: "Field button"; tip: "A small button beside the text box you type in." }
            }
            SectionCard {
                width: parent.width
                title: "Shortcut"
                subtitle: "Press it in any app to improve the selected text."
                tip: "Works in every app Sorvane is allowed in."
                iconName: "keyboard"
                switchComponent: Component { AppSwitch { value: true } }
                actionComponent: Component { AppButton { text: "Change"; kind: "outlined" } }
                SwitchRow { width: parent.width; text: "Start with Windows"; tip: "Sorvane starts in the background."; checked: true }
            }
            Row {
                spacing: 16
                SegmentedControl {
                    segments: [{ value: 0, label: "System", icon: "brightness_auto" }, { value: 1, label: "Light", icon: "light_mode" },
                               { value: 2, label: "Dark", icon: "dark_mode" }]
                    currentValue: 1
                }
                SegmentedControl {
                    segments: [{ value: 0, label: "Off" }, { value: 1, label: "Subtle" }, { value: 2, label: "Lively" }]
                    currentValue: 2
                }
                AppChip { text: "Magic wand"; iconName: "auto_fix_high"; selected: true }
            }
            Row {
                spacing: 16
                WavesPainter { width: 220; height: 90; backColor: AppTheme.colors.primaryContainer; frontColor: AppTheme.colors.primary }
                NoteArt { color: AppTheme.colors.primary }
            }
        }
    }
}
