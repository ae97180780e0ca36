pragma ComponentBehavior: Bound

import QtQuick
import Tessarquindle

// The tray badge: the current code, or a dimmed "000000" while there is none, in a thin rounded
// outline, laid out for the square a tray gives its icons. All sizes are device pixels of that
// square (`side`), whole ones, so that every stroke and digit lands on the pixel grid: the badge
// is drawn afresh for each icon size, never scaled.
//
// The digits stand in two rows (4 as 2 + 2, 6 as 3 + 3, 7 as 4 + 3, 8 as 4 + 4), as large as the
// square allows. They and the outline stand on a plate of the badge's own, of the colour that
// contrasts most with them; the plate reaches one line width beyond the outline. The panel behind
// a tray icon can be of any colour, and no tray tells it reliably, so the badge brings the
// background it is read against.
Item {
    id: root

    required property NotificationManager notificationManager
    property int side: 22

    // Read once per announcement: each read of the manager's property builds a new map.
    readonly property var lastOTP: notificationManager.lastOTP
    readonly property bool hasCode: !!lastOTP
    // Shown verbatim: the code is no text to translate.
    readonly property string shownText: hasCode ? lastOTP.code : "000000"

    readonly property color inkColor: Appearance.primaryTextColor
    // Black or white, whichever stands further from the ink in relative luminance.
    readonly property color plateColor: {
        const linear = c => c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
        const luminance = 0.2126 * linear(inkColor.r) + 0.7152 * linear(inkColor.g)
                + 0.0722 * linear(inkColor.b);
        return luminance > 0.179 ? "#000000" : "#ffffff";
    }

    // One line width per 22 pixels: 1 on ordinary panels, 2 at twice the scale.
    readonly property int unit: Math.max(1, Math.round(side / 22))
    readonly property int strokeWidth: unit
    readonly property int rowGap: unit
    // Plate beyond the outline, the outline, and a pixel of air between outline and digits.
    readonly property int digitArea: side - 2 * (3 * unit)

    readonly property int columns: Math.ceil(shownText.length / 2)

    width: side
    height: side

    // The proportions of the digits, read at a large size.
    FontMetrics {
        id: proportions
        font.family: "Noto Sans Mono"
        font.pixelSize: 100
        font.weight: Font.DemiBold
    }
    // The largest pixel size whose rows of digits fit the area; one pixel of each row is kept
    // for the rounding of the digits' top and bottom to whole pixels.
    readonly property int pixelSize: Math.max(1, Math.floor(Math.min(
        digitArea / (columns * proportions.advanceWidth("0") / 100),
        (digitArea - rowGap - 2) / (2 * proportions.tightBoundingRect("0123456789").height / 100))))

    FontMetrics {
        id: metrics
        font.family: "Noto Sans Mono"
        font.pixelSize: root.pixelSize
        font.weight: Font.DemiBold
        // Stems and the tops and bottoms of the digits on whole pixels.
        font.hintingPreference: Font.PreferFullHinting
    }
    // Every digit starts on a whole pixel, one advance after the other.
    readonly property int pitch: Math.min(Math.floor(digitArea / columns),
                                          Math.ceil(metrics.advanceWidth("0")))
    readonly property rect digitInk: metrics.tightBoundingRect("0123456789")
    readonly property int inkTop: Math.floor(digitInk.y)
    readonly property int rowHeight: Math.ceil(digitInk.y + digitInk.height) - inkTop
    readonly property int rowsTop: Math.floor((side - 2 * rowHeight - rowGap) / 2)

    Rectangle {
        objectName: "badgePlate"
        anchors.fill: parent
        radius: Math.round(root.side * 5 / 22)
        color: root.plateColor
    }

    // A Rectangle strokes inside its edge.
    Rectangle {
        id: outline
        objectName: "badgeOutline"
        x: root.unit
        y: root.unit
        width: root.side - 2 * root.unit
        height: width
        radius: Math.round(root.side * 4 / 22)
        color: "transparent"
        border.width: root.strokeWidth
        border.color: root.inkColor
        antialiasing: true
        opacity: root.hasCode ? 1.0 : 0.6
    }

    Repeater {
        model: root.shownText.length

        Text {
            required property int index
            readonly property int row: index < root.columns ? 0 : 1
            readonly property int column: index - row * root.columns
            readonly property int digitsInRow: row === 0 ? root.columns
                                                         : root.shownText.length - root.columns

            objectName: "badgeDigit"
            x: Math.floor((root.side - digitsInRow * root.pitch) / 2) + column * root.pitch
            // The row's baseline on a whole pixel, below the tallest digit's top.
            y: root.rowsTop + row * (root.rowHeight + root.rowGap) - root.inkTop - baselineOffset
            text: root.shownText[index]
            textFormat: Text.PlainText
            // The family's digits all have one advance, so codes of equal length line up.
            font: metrics.font
            color: root.inkColor
            opacity: root.hasCode ? 1.0 : 0.4
        }
    }
}
