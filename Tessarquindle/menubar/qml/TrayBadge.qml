import QtQuick
import Tessarquindle

// The badge as the tray button carries it: a 48 x 22 area in which the badge stands centred
// inside insets of 8 at the top and bottom and 1.25 at the sides. The badge is taller than
// the 6 left between the insets and overflows them evenly, as the tray button shows it.
Item {
    id: root

    required property NotificationManager notificationManager

    width: 48
    height: 22

    Item {
        id: insetArea
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        anchors.leftMargin: 1.25
        anchors.rightMargin: 1.25

        TrayIconCountView {
            objectName: "trayIconCountView"
            // Centred to the fraction of a pixel, as the insets are.
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            width: parent.width
            notificationManager: root.notificationManager
        }
    }
}
