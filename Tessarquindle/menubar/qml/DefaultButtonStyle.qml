import QtQuick
import QtQuick.Templates as T
import Tessarquindle

// The copy button's look: the label on a plain plate (white in the light appearance, black in
// the dark one) with rounded corners and a thin border; plate and label dim while the button is
// disabled and fade while it is pressed. The caller gives the button its text and font (and
// width: the label fills it, centred); appearance and enabled state come from the environment.
T.Button {
    id: control

    // The inner margin around the label on all four sides. Qt Quick has no standard one; 16,
    // the default padding of the toolkit this look was first drawn in, keeps its proportions.
    readonly property real innerMargin: 16
    readonly property bool isDark: Appearance.isDark
    readonly property real cornerRadius: 8

    implicitWidth: label.implicitWidth + 2 * innerMargin
    // Return and Enter press the button as Space does (the template answers Space only).
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    implicitHeight: label.implicitHeight + 2 * innerMargin

    // The look is drawn by the button's own children, not by a content item and a background
    // (the button has neither): plate and label must lie in one layer to fade together while
    // pressed. That layer is clipped to the plate's rectangle; the plate's own corners give the
    // rounding, and the margin keeps the label away from the corners.
    Item {
        objectName: "buttonFace"
        anchors.fill: parent
        clip: true
        opacity: control.down ? 0.6 : 1.0
        layer.enabled: opacity < 1.0

        Rectangle {
            objectName: "buttonPlate"
            anchors.fill: parent
            radius: control.cornerRadius
            antialiasing: true
            color: control.isDark ? "black" : "white"
            opacity: control.enabled ? 1.0 : 0.5
        }

        Text {
            id: label
            objectName: "buttonLabel"
            anchors.fill: parent
            anchors.margins: control.innerMargin
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: control.text
            font: control.font
            color: control.isDark ? "white" : "black"
            opacity: control.enabled ? 1.0 : 0.2
        }
    }

    // Over the faded and clipped face, neither faded nor clipped: a 1 pixel line centred on
    // the plate's edge (the Rectangle strokes inside its own edge, hence half a pixel more on
    // every side).
    Rectangle {
        objectName: "buttonBorder"
        anchors.fill: parent
        anchors.margins: -0.5
        radius: control.cornerRadius + 0.5
        antialiasing: true
        color: "transparent"
        border.width: 1
        border.color: control.isDark ? "white" : "black"
        opacity: control.isDark ? 0.5 : 0.1
    }

    // Keyboard focus (reached with Tab): a ring in the highlight colour around the border,
    // clear of it, so it reads on the plate's light and dark looks alike.
    Rectangle {
        objectName: "focusRing"
        visible: control.visualFocus
        anchors.fill: parent
        anchors.margins: -3
        radius: control.cornerRadius + 3
        antialiasing: true
        color: "transparent"
        border.width: 2
        border.color: control.palette.highlight
    }
}
