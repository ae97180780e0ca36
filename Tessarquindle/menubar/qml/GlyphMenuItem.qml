import QtQuick
import QtQuick.Controls
import Tessarquindle

// A menu entry with a drawn symbol before its text.
MenuItem {
    id: control

    required property string symbol
    readonly property color entryColor: highlighted ? palette.highlightedText : palette.windowText

    contentItem: Row {
        spacing: 6

        MenuGlyph {
            anchors.verticalCenter: parent.verticalCenter
            symbol: control.symbol
            color: control.entryColor
            opacity: control.enabled ? 1 : 0.5
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.entryColor
            opacity: control.enabled ? 1 : 0.5
        }
    }
}
