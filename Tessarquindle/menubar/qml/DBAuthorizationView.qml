import QtQuick
import QtQuick.Controls
import Tessarquindle

// The screen shown while no grant opens the Messages folder: why the folder is needed, the
// steps, and the button that asks for it. A grant sets isAccessGranted, which the popover
// binds to its own flag; nothing else happens here.
Column {
    id: root

    required property DatabaseAccess databaseAccess
    // Only ever written, and only with true.
    property bool isAccessGranted: false

    spacing: 24

    function accessRequestCompleted(granted: bool) {
        if (granted) {
            DiagnosticLog.logLine("Access granted")
            root.isAccessGranted = true
        } else {
            DiagnosticLog.logLine("Access not granted")
        }
    }

    Connections {
        target: root.databaseAccess
        function onAccessRequestCompleted(granted: bool) {
            root.accessRequestCompleted(granted)
        }
    }

    Column {
        width: root.width
        spacing: 8

        // (Labels, not bare Texts: a screen reader reads them.)
        Label {
            objectName: "authorizationTitle"
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("Authorize Messages access")
            font: TextStyles.title
            color: Appearance.primaryTextColor
        }
        Label {
            objectName: "authorizationSubtitle"
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("The app requires access to the folder where your Messages are stored.")
            font: TextStyles.title3
            color: Appearance.primaryTextColor
        }
    }

    Label {
        objectName: "stepsHeading"
        width: root.width
        wrapMode: Text.Wrap
        text: qsTr("Steps")
        font: TextStyles.headline
        color: Appearance.primaryTextColor
    }

    // Clipped to its own rectangle, with nothing drawn of the clip itself. The software
    // renderer clips to rectangles only; the texts keep clear of the 8 px corners anyway.
    Column {
        id: steps
        objectName: "stepsList"
        width: root.width
        spacing: 8
        clip: true

        readonly property real cornerRadius: 8

        Label {
            objectName: "step1"
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("1. Click the button below.")
            font: TextStyles.body
            color: Appearance.primaryTextColor
        }
        Label {
            objectName: "step2"
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("2. When the MacOS file dialog opens, just click on \"Allow\"")
            font: TextStyles.body
            color: Appearance.primaryTextColor
        }
    }

    Button {
        objectName: "allowFolderAccessButton"
        text: qsTr("Allow folder access")
        onClicked: root.databaseAccess.requestDatabaseAccess()
    }
}
