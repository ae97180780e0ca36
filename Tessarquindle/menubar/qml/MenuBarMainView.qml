import QtQuick
import QtQuick.Controls
import Tessarquindle

// The whole content of the popover: the header with its menu, then the code screen once the
// Messages folder is granted and the authorization screen until then, on the translucent
// background, with the quit confirmation. Made once; the screen is chosen when it is made and
// changes only from the authorization screen to the code screen, on a grant. A focus scope:
// the keyboard stays in it when the control that had it is disabled (the copy button, pressed).
FocusScope {
    id: root

    required property NotificationManager notificationManager
    required property DatabaseAccess databaseAccess

    property bool showQuitConfirmationDialog: false
    // Asked once, when the view is made; afterwards only a grant sets it.
    property bool isDBAccessGranted: databaseAccess.hasDatabaseAccess()
    readonly property string appVersion: BundleInfo.shortVersionString
    // The build's addresses; an entry without one is disabled.
    property string updatesUrl: BundleInfo.updatesUrl
    property string supportUrl: BundleInfo.supportUrl

    readonly property real margin: 16

    implicitWidth: column.width + 2 * margin
    implicitHeight: Math.max(440, column.implicitHeight) + 2 * margin
    width: implicitWidth
    height: implicitHeight

    // Escape closes the popover, as a transient popover does, unless something of it is open:
    // an open menu or dialog takes Escape itself, and the folder panel must not lose its
    // popover under it. The key comes here from whichever control has the keyboard.
    focus: true
    Keys.onEscapePressed: event => {
        if (menu.visible || quitConfirmationDialog.visible || root.databaseAccess.isAskingForAccess())
            return
        event.accepted = true
        root.Window.window.hide()
    }

    // A closing menu or dialog leaves the keyboard with the window's bare content item, where
    // no key reaches this view: it comes back here.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const window = root.Window.window
            if (window && window.activeFocusItem === window.contentItem)
                root.forceActiveFocus()
        }
    }

    onShowQuitConfirmationDialogChanged: showQuitConfirmationDialog ? quitConfirmationDialog.open()
                                                                    : quitConfirmationDialog.close()

    VisualEffect {
        objectName: "background"
        anchors.fill: parent
        material: VisualEffect.Popover
        appearance: null
        allowsVibrancy: false
        blendingMode: VisualEffect.BehindWindow
        mask: null
    }

    Column {
        id: column
        objectName: "column"
        x: root.margin
        y: root.margin
        width: 340
        spacing: 24

        Column {
            objectName: "header"
            width: parent.width
            spacing: 8

            Row {
                width: parent.width
                spacing: 8

                // Texts are Labels throughout: a screen reader reads those, not a bare Text.
                Label {
                    objectName: "titleText"
                    width: parent.width - parent.spacing - menuButton.width
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Tessarquindle")
                    font.pixelSize: 14
                    font.weight: Font.ExtraBold
                    color: Appearance.primaryTextColor
                }

                Button {
                    id: menuButton
                    objectName: "menuButton"
                    width: 100
                    text: qsTr("Menu")
                    // Hangs below the button, flush with its right edge.
                    onClicked: menu.popup(menuButton, menuButton.width - menu.width,
                                          menuButton.height)

                    Menu {
                        id: menu
                        objectName: "menu"

                        // Shows the version: a text, not a command, so it neither highlights
                        // nor takes a click, and the keyboard passes over it.
                        Label {
                            objectName: "versionEntry"
                            padding: 6
                            text: qsTr("Version %1").arg(root.appVersion)
                            color: palette.text
                        }
                        MenuSeparator {}
                        GlyphMenuItem {
                            objectName: "updatesEntry"
                            text: qsTr("Check for updates")
                            symbol: "questionmark.circle"
                            enabled: root.updatesUrl !== ""
                            onTriggered: Qt.openUrlExternally(root.updatesUrl)
                        }
                        GlyphMenuItem {
                            objectName: "supportEntry"
                            text: qsTr("Support")
                            symbol: "questionmark.circle"
                            enabled: root.supportUrl !== ""
                            onTriggered: Qt.openUrlExternally(root.supportUrl)
                        }
                        MenuSeparator {}
                        GlyphMenuItem {
                            objectName: "exitEntry"
                            text: qsTr("Exit app")
                            symbol: "power.circle"
                            onTriggered: root.showQuitConfirmationDialog = true
                        }
                    }
                }
            }

            Rectangle {
                objectName: "headerSeparator"
                width: parent.width
                height: 1
                color: Appearance.primaryTextColor
                opacity: 0.15
            }
        }

        // Loaded with its required properties: the screens need the shared objects.
        Loader {
            id: screen
            objectName: "screen"
            width: parent.width
            Component.onCompleted: root.loadScreen()
        }
    }

    // The authorization screen reports a grant through its flag.
    Connections {
        target: screen.item as DBAuthorizationView
        function onIsAccessGrantedChanged() {
            const authorization = screen.item as DBAuthorizationView
            if (authorization && authorization.isAccessGranted)
                root.isDBAccessGranted = true
        }
    }

    onIsDBAccessGrantedChanged: loadScreen()

    // Loads the screen the flag asks for, unless it is on show already (the flag's first value
    // and the loader's completion both ask).
    function loadScreen() {
        const wanted = root.isDBAccessGranted ? "MenuBarAuthCodeView.qml" : "DBAuthorizationView.qml"
        if (String(screen.source).endsWith("/" + wanted))
            return
        if (root.isDBAccessGranted)
            screen.setSource(wanted, { objectName: "codeScreen",
                                       notificationManager: root.notificationManager })
        else
            screen.setSource(wanted, { objectName: "authorizationScreen",
                                       databaseAccess: root.databaseAccess })
    }

    Dialog {
        id: quitConfirmationDialog
        objectName: "quitConfirmationDialog"
        anchors.centerIn: parent
        modal: true
        title: qsTr("Are your sure you want to quit?")
        onClosed: root.showQuitConfirmationDialog = false
        // The application object ends the process (the host connects the engine's quit).
        onAccepted: Qt.quit()

        footer: Item {
            implicitWidth: quitConfirmationButtons.implicitWidth
            implicitHeight: quitConfirmationButtons.implicitHeight

            Row {
                id: quitConfirmationButtons
                objectName: "quitConfirmationButtons"
                anchors.right: parent.right
                padding: 12
                spacing: 8

                Button {
                    objectName: "quitCancelButton"
                    text: qsTr("Cancel")
                    onClicked: quitConfirmationDialog.reject()
                }
                Button {
                    objectName: "quitConfirmButton"
                    text: qsTr("Yes, exit")
                    onClicked: quitConfirmationDialog.accept()
                }
            }
        }
    }
}
