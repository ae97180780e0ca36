#pragma once

#include <QPoint>
#include <QRect>
#include <optional>

// Where the desktop's panel (the bar that holds the status items) is, found from a point on it:
// a status notifier host says only where it was clicked, and a popover belongs under the whole
// panel, not under the pointer.
//
// X11 only (the top-level window at the point); elsewhere it finds nothing. A window counts as a
// panel when it is a strip along an edge of the screen: a desktop that draws its bar inside one
// screen-sized window (GNOME Shell) has none, and its reserved work area tells instead.
namespace PanelLocator {

// The panel window at `point`, in the display's pixels (the X server's coordinates).
std::optional<QRect> panelWindowAt(QPoint point);

} // namespace PanelLocator
