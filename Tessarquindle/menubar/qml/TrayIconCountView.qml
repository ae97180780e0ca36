import QtQuick
import Tessarquindle

// The tray badge: the current code, or a dimmed "000000" while there is none, in a thin
// rounded outline as wide as the room the host gives it. Sizes are logical pixels.
Item {
    id: root

    required property NotificationManager notificationManager

    // Read once per announcement: each read of the manager's property builds a new map.
    readonly property var lastOTP: notificationManager.lastOTP
    readonly property bool hasCode: !!lastOTP
    // Shown verbatim: the code is no text to translate.
    readonly property string shownText: hasCode ? lastOTP.code : "000000"

    readonly property real verticalMargin: 3
    readonly property real horizontalMargin: 2
    readonly property real strokeWidth: 1.25

    implicitWidth: label.implicitWidth + 2 * horizontalMargin
    implicitHeight: label.implicitHeight + 2 * verticalMargin

    // The outline is centred on the box with its margins. A Rectangle strokes inside its
    // edge, so it is made larger by half the line width on every side: the stroke then lies
    // half inside, half outside the box's edge, with radius 4 on that edge.
    Rectangle {
        id: outline
        objectName: "badgeOutline"
        // As wide as the room offered, or as the text with its margins if that is wider.
        readonly property real boxWidth: Math.max(root.width,
                                                  label.implicitWidth + 2 * root.horizontalMargin)
        // Centred to the fraction of a pixel (anchors would round), so the stroke is even.
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        width: boxWidth + root.strokeWidth
        height: label.implicitHeight + 2 * root.verticalMargin + root.strokeWidth
        radius: 4 + root.strokeWidth / 2
        color: "transparent"
        border.width: root.strokeWidth
        border.color: Appearance.primaryTextColor
        antialiasing: true
        opacity: root.hasCode ? 1.0 : 0.6
    }

    Text {
        id: label
        objectName: "badgeText"
        // Centred in the box at its own width (on whole pixels, for crisp glyphs).
        anchors.centerIn: parent
        text: root.shownText
        textFormat: Text.PlainText
        // The family's digits all have one advance, so codes of equal length line up.
        font.family: "Noto Sans Mono"
        font.pixelSize: 10
        font.weight: Font.DemiBold
        color: Appearance.primaryTextColor
        opacity: root.hasCode ? 1.0 : 0.4
    }
}
