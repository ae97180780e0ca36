import QtQuick
import QtQuick.Controls
import Tessarquindle

// The launch-at-login switch. It shows what the login-item service reports and writes the
// user's choice through the shared LaunchAtLogin object; after each write it reads the real
// status again, so a registration that failed shows off. Its text is the caller's title,
// shown verbatim; the settings row gives none.
Switch {
    id: control

    checked: LaunchAtLogin.isEnabled

    // Asks the service again. Changes made outside the application need no asking: the
    // service announces them as the file system reports them.
    function readStatus() {
        control.checked = Qt.binding(() => LaunchAtLogin.isEnabled)
    }

    onToggled: {
        LaunchAtLogin.isEnabled = checked
        // Toggling replaced the binding with the user's value: read the service again.
        readStatus()
    }
}
