import QtQuick
import QtQuick.Controls
import Tessarquindle

// The popover's working screen: the current code and its sender in a card (or a hint while
// there is none), the copy button, and the settings. Coming on screen starts the watcher.
// Its three rows stand 24 apart, as rows of the popover's column would.
Column {
    id: root

    required property NotificationManager notificationManager
    // From a press of the copy button until the reset 2 seconds later.
    property bool isCodeCopiedToClipboard: false

    // Read once per announcement: each read of the manager's property builds a new map.
    readonly property var lastOTP: notificationManager.lastOTP
    readonly property bool hasCode: !!lastOTP
    readonly property real cardRadius: 8
    // Whether the screen is on show: in a window that is visible. Appearing is the step from
    // not shown to shown.
    readonly property bool isShown: visible && Window.window !== null && Window.window.visible
    property bool wasShown: false

    spacing: 24

    // Each time the screen comes on screen: open the database unless a connection is open
    // (the stored grant answers at once, so it is open, or has failed, before the next step),
    // then start observing, which does nothing more once observing runs.
    function appear() {
        if (!root.notificationManager.hasDatabaseQueue)
            root.notificationManager.initDB()
        root.notificationManager.startObserving()
    }

    function noteShown() {
        if (root.isShown && !root.wasShown)
            root.appear()
        root.wasShown = root.isShown
    }

    onIsShownChanged: noteShown()
    Component.onCompleted: noteShown()

    Item {
        id: card
        objectName: "codeCard"
        width: root.width
        // The hint's layout puts its extra line spacing below every line, the last one too:
        // that one is not the card's.
        height: root.hasCode ? codeLines.implicitHeight + 2 * codeLines.margin
                             : hint.implicitHeight - hint.extraLineSpacing + 2 * hint.verticalMargin

        // The card shape: a faint fill of the text colour under a thin white outline centred on
        // its edge (a Rectangle strokes inside its edge, hence half a pixel more all round).
        Rectangle {
            objectName: "cardFill"
            anchors.fill: parent
            radius: root.cardRadius
            antialiasing: true
            color: Qt.rgba(Appearance.primaryTextColor.r, Appearance.primaryTextColor.g,
                           Appearance.primaryTextColor.b, 0.1)
        }
        Rectangle {
            objectName: "cardStroke"
            anchors.fill: parent
            anchors.margins: -0.5
            radius: root.cardRadius + 0.5
            antialiasing: true
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.4)
        }

        // The card's content, clipped to the card (to its rectangle: the software renderer
        // clips to rectangles only, and the margins keep the text away from the corners).
        Item {
            anchors.fill: parent
            clip: true

            Column {
                id: codeLines
                objectName: "codeLines"
                readonly property real margin: 34
                visible: root.hasCode
                anchors.centerIn: parent

                // Both lines verbatim: a code and a number are no texts to translate. Only
                // what shows is told to a screen reader.
                Label {
                    objectName: "codeText"
                    Accessible.ignored: !visible
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.hasCode ? root.lastOTP.code : ""
                    textFormat: Text.PlainText
                    font.family: "Noto Sans Mono"
                    font.pixelSize: 34
                    font.weight: Font.DemiBold
                    font.letterSpacing: 10
                    color: Appearance.primaryTextColor
                }
                Label {
                    objectName: "senderText"
                    Accessible.ignored: !visible
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.hasCode ? "From " + (root.lastOTP.fromPhoneNumber ?? "unknown") : ""
                    textFormat: Text.PlainText
                    font.family: "Noto Sans Mono"
                    font.pixelSize: 12
                    color: "#8e8e93"
                }
            }

            Label {
                id: hint
                objectName: "hintText"
                Accessible.ignored: !visible
                readonly property real verticalMargin: 20
                readonly property real horizontalMargin: 24
                // Lines spaced 6 apart beyond the font's own line spacing.
                readonly property real extraLineSpacing: 6

                visible: !root.hasCode
                anchors.horizontalCenter: parent.horizontalCenter
                y: verticalMargin
                width: parent.width - 2 * horizontalMargin
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                // Verbatim; the second line follows the copy preference.
                text: "When a code is received,\n"
                      + (root.notificationManager.prefCopyToClipboard
                         ? "it will be automatically copied to your clipboard"
                         : "it will appear here")
                font.pixelSize: 12
                lineHeightMode: Text.FixedHeight
                lineHeight: hintMetrics.lineSpacing + extraLineSpacing
                color: Appearance.primaryTextColor
                opacity: 0.5

                FontMetrics {
                    id: hintMetrics
                    font: hint.font
                }
            }
        }
    }

    DefaultButtonStyle {
        objectName: "copyButton"
        width: root.width
        text: root.isCodeCopiedToClipboard ? qsTr("Copied!") : qsTr("Copy code to clipboard")
        font.pixelSize: 14
        font.weight: Font.Medium
        // Disabled while confirming, which keeps at most one reset pending.
        enabled: root.hasCode && !root.isCodeCopiedToClipboard
        onClicked: {
            root.notificationManager.copyCodeToClipboard()
            root.isCodeCopiedToClipboard = true
            copiedReset.start()
        }

        Timer {
            id: copiedReset
            objectName: "copiedResetTimer"
            interval: 2000
            onTriggered: root.isCodeCopiedToClipboard = false
        }
    }

    SettingsSection {
        objectName: "settingsSection"
        width: root.width
        notificationManager: root.notificationManager
    }
}
