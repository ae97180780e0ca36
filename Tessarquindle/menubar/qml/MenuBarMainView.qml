import QtQuick
import Tessarquindle

// Stand-in for the popover's main view until the screens land.
Item {
    id: root

    required property NotificationManager notificationManager

    implicitWidth: 372
    implicitHeight: 472

    Rectangle {
        anchors.fill: parent
        color: "white"
        Text {
            anchors.centerIn: parent
            text: root.notificationManager.lastOTP ? root.notificationManager.lastOTP.code : "Tessarquindle"
        }
    }
}
