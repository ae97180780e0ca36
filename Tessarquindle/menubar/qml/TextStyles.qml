pragma Singleton
import QtQuick

// The text styles of the views, in logical pixels. Qt Quick has no named styles; these are the
// sizes and weights of the desktop where the look was first drawn (title 22, title 3 15,
// headline 13 semibold, body 13), so that the screens keep their proportions.
QtObject {
    readonly property font title: Qt.font({ pixelSize: 22 })
    readonly property font title3: Qt.font({ pixelSize: 15 })
    readonly property font headline: Qt.font({ pixelSize: 13, weight: Font.DemiBold })
    readonly property font body: Qt.font({ pixelSize: 13 })
}
