#include "PanelLocator.h"

#include "X11Connection.h"

#include <X11/Xlib.h>

#include <algorithm>

namespace PanelLocator {

std::optional<QRect> panelWindowAt(QPoint point)
{
    X11Connection display = openApplicationDisplay();
    if (!display)
        return std::nullopt;
    const ::Window root = DefaultRootWindow(display.get());
    int x = 0, y = 0;
    ::Window child = None;
    // The root's child under the point is the top-level window there (a frame, with a window
    // manager that frames it; panels stand unframed).
    if (!XTranslateCoordinates(display.get(), root, root, point.x(), point.y(), &x, &y, &child)
        || child == None)
        return std::nullopt;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display.get(), child, &attributes)
        || attributes.map_state != IsViewable)
        return std::nullopt;
    const QRect window(attributes.x, attributes.y, attributes.width, attributes.height);
    const int screenWidth = DisplayWidth(display.get(), DefaultScreen(display.get()));
    const int screenHeight = DisplayHeight(display.get(), DefaultScreen(display.get()));
    // A strip along one edge: at most a quarter of the screen across, touching that edge.
    const bool horizontal = window.height() <= screenHeight / 4
                            && (window.top() <= 0 || window.bottom() >= screenHeight - 1);
    const bool vertical = window.width() <= screenWidth / 4
                          && (window.left() <= 0 || window.right() >= screenWidth - 1);
    if (!horizontal && !vertical)
        return std::nullopt;
    return window.intersected(QRect(0, 0, std::max(screenWidth, 1), std::max(screenHeight, 1)));
}

} // namespace PanelLocator
