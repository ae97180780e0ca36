import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessarquindle

// The settings below the copy button. Each control reads and writes a stored preference of the
// manager (or the login-item registration). The manager's preferences notify only when the
// manager announces a change, so the section evaluates again at each announcement: it reads
// the preferences afresh, repeats the trust check while automatic paste is on, and asks the
// login-item service again. A control shows its own write at once; what depends on another
// preference or on the trust follows at the next announcement.
Column {
    id: root

    required property NotificationManager notificationManager

    // The desktop's green for a switch in its on position.
    readonly property color switchTint: "#34c759"
    // The picker's entries: each label, shown verbatim, with the raw text of its option.
    readonly property var expirationOptions: [
        { label: "15 sec", option: "15 seconds" },
        { label: "30 sec", option: "30 seconds" },
        { label: "1 min", option: "60 seconds" },
        { label: "2 min", option: "2 minutes" },
        { label: "5 min", option: "5 minutes" }
    ]
    // No trust check while automatic paste is off; one, with the prompt, at every evaluation
    // while it is on.
    readonly property bool showsAccessibilityWarning: notificationManager.prefPasteAutomatically
                                                      && !notificationManager.isProcessTrusted(true)

    spacing: 8

    function expirationIndex(): int {
        const stored = root.notificationManager.prefNotificationExpiration
        return root.expirationOptions.findIndex(entry => entry.option === stored)
    }

    // A row: its text takes the width the control leaves, the control stands at the end. The
    // text is the control's name for a screen reader too. (Texts are Labels, which a screen
    // reader reads, not bare Texts.)
    component SettingRow: RowLayout {
        property alias text: caption.text

        width: parent.width
        spacing: 8

        Label {
            id: caption
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font: TextStyles.body
            color: Appearance.primaryTextColor
        }
    }

    component Divider: Rectangle {
        width: parent.width
        height: 1
        color: Appearance.primaryTextColor
        opacity: 0.15
    }

    Label {
        objectName: "settingsHeading"
        text: qsTr("Settings")
        font: TextStyles.headline
        color: Appearance.primaryTextColor
    }

    SettingRow {
        id: copyRow
        objectName: "copyRow"
        text: qsTr("Automatically copy to clipboard")

        Switch {
            id: copySwitch
            objectName: "copySwitch"
            Accessible.name: copyRow.text
            palette.highlight: root.switchTint
            checked: root.notificationManager.prefCopyToClipboard
            onToggled: {
                root.notificationManager.prefCopyToClipboard = checked
                // Show what is stored (toggling replaced the binding with the user's value).
                checked = Qt.binding(() => root.notificationManager.prefCopyToClipboard)
            }
        }
    }

    Column {
        objectName: "pasteGroup"
        width: root.width
        spacing: 8

        SettingRow {
            id: pasteRow
            objectName: "pasteRow"
            text: qsTr("Automatically paste in active field")

            Switch {
                id: pasteSwitch
                objectName: "pasteSwitch"
                Accessible.name: pasteRow.text
                palette.highlight: root.switchTint
                // Dimmed, not changed, while nothing is copied (the style's own disabled look is
                // hard to tell from the enabled one).
                enabled: root.notificationManager.prefCopyToClipboard
                opacity: enabled ? 1 : 0.5
                checked: root.notificationManager.prefPasteAutomatically
                onToggled: {
                    root.notificationManager.prefPasteAutomatically = checked
                    checked = Qt.binding(() => root.notificationManager.prefPasteAutomatically)
                }
            }
        }

        Row {
            objectName: "accessibilityWarning"
            visible: root.showsAccessibilityWarning
            width: root.width
            spacing: 8

            Button {
                objectName: "accessibilityWarningButton"
                // Not there for a screen reader while it is not there on screen.
                Accessible.ignored: !visible
                text: qsTr("Accessibility access required")
                font.pixelSize: 10
                palette.buttonText: "#ff3b30"
                onClicked: Qt.openUrlExternally(BundleInfo.accessibilityHelpUrl)
            }
        }
    }

    Divider {}

    SettingRow {
        id: expirationRow
        objectName: "expirationRow"
        text: qsTr("Hide last code automatically after")

        ComboBox {
            id: expirationPicker
            objectName: "expirationPicker"
            // Named by its row; the choice is its value.
            Accessible.name: expirationRow.text
            Accessible.description: displayText
            Layout.preferredWidth: 80
            clip: true
            model: root.expirationOptions
            textRole: "label"
            valueRole: "option"
            currentIndex: root.expirationIndex()
            onActivated: index => {
                root.notificationManager.prefNotificationExpiration
                        = root.expirationOptions[index].option
                currentIndex = Qt.binding(() => root.expirationIndex())
            }
        }
    }

    Divider {}

    SettingRow {
        id: launchAtLoginRow
        objectName: "launchAtLoginRow"
        text: qsTr("Open Tessarquindle at startup")

        LaunchAtLoginToggle {
            id: launchAtLoginToggle
            objectName: "launchAtLoginToggle"
            Accessible.name: launchAtLoginRow.text
            text: ""
            palette.highlight: root.switchTint
        }
    }
}
