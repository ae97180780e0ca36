import QtQuick

// A small symbol of the header menu, drawn here (the desktop's icon themes are not always at
// hand): a circled question mark, or a circled power sign.
Canvas {
    id: glyph

    // "questionmark.circle" or "power.circle".
    required property string symbol
    property color color: Appearance.primaryTextColor

    implicitWidth: 14
    implicitHeight: 14

    onColorChanged: requestPaint()
    onSymbolChanged: requestPaint()
    // A menu makes its entries before it first shows them: draw once there is a window.
    onAvailableChanged: requestPaint()

    onPaint: {
        const context = glyph.getContext("2d")
        const centre = glyph.width / 2
        const radius = centre - 1
        context.reset()
        context.strokeStyle = glyph.color
        context.fillStyle = glyph.color
        context.lineWidth = 1.2
        context.beginPath()
        context.arc(centre, centre, radius, 0, 2 * Math.PI)
        context.stroke()
        if (glyph.symbol === "power.circle") {
            context.beginPath()
            context.arc(centre, centre + 0.5, radius * 0.5, -Math.PI / 3, Math.PI * 4 / 3)
            context.stroke()
            context.beginPath()
            context.moveTo(centre, centre - radius * 0.65)
            context.lineTo(centre, centre)
            context.stroke()
        } else {
            context.font = "bold " + Math.round(radius * 1.4) + "px sans-serif"
            context.textAlign = "center"
            context.textBaseline = "middle"
            context.fillText("?", centre, centre + 0.5)
        }
    }
}
