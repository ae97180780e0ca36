/*
 * Keeps the X11 window that held the input focus before an application window took it, and puts
 * the focus back there later. `rememberFocus` opens its own connection and stores the focused
 * window in the single shared instance. It ignores no window, the root, PointerRoot, and any
 * window inside the application's Qt windows. `giveBackFocus` works on the caller's display. It
 * acts only when the focus is now ours or nowhere and the stored window is still viewable.
 */
#include "FocusMemory.h"

#include "X11Connection.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xlib.h>

#include <unordered_set>

namespace {

std::unordered_set<Window> ourWindows()
{
    std::unordered_set<Window> windows;
    for (QWindow* window : QGuiApplication::allWindows()) {
        // Only windows that already have a native handle are collected.
        if (window->handle())
            windows.insert(static_cast<Window>(window->winId()));
    }
    return windows;
}

bool isRootWindow(Display* display, Window window)
{
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        if (RootWindow(display, screen) == window)
            return true;
    }
    return false;
}

// Whether the focus window is one of ours or lies inside one (the focus can be on a child).
bool isOurs(Display* display, Window window, const std::unordered_set<Window>& ours)
{
    X11IgnoredErrors ignored(display);
    // Walks up the parent chain until the root; a window that is gone makes XQueryTree fail, and
    // it then counts as not ours.
    while (window != None && !isRootWindow(display, window)) {
        if (ours.count(window))
            return true;
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return false;
        // Only the parent is needed; the children list is freed each step.
        if (children)
            XFree(children);
        window = parent;
    }
    return false;
}

bool isNowhere(Display* display, Window focus)
{
    return focus == None || focus == PointerRoot || isRootWindow(display, focus);
}

bool isOnScreen(Display* display, Window window)
{
    X11IgnoredErrors ignored(display);
    XWindowAttributes attributes{};
    // IsViewable needs the window and all its ancestors mapped, so a window that was unmapped or
    // iconified is not given the focus.
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

} // namespace

FocusMemory& FocusMemory::shared()
{
    static FocusMemory memory;
    return memory;
}

void FocusMemory::rememberFocus()
{
    const X11Connection display = openApplicationDisplay();
    if (!display)
        return;
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display.get(), &focus, &revertTo);
    if (isNowhere(display.get(), focus) || isOurs(display.get(), focus, ourWindows()))
        return;
    m_window = focus;
}

bool FocusMemory::giveBackFocus(_XDisplay* display)
{
    if (!display || m_window == None)
        return false;
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    // The focus is already there, so nothing moved and the result is false.
    if (focus == m_window)
        return false;
    if (!isNowhere(display, focus) && !isOurs(display, focus, ourWindows()))
        return false;
    if (!isOnScreen(display, m_window))
        return false;
    X11IgnoredErrors ignored(display);
    // With RevertToParent, if the window later goes away, the focus falls to its parent instead of
    // nowhere.
    XSetInputFocus(display, m_window, RevertToParent, CurrentTime);
    return true;
}
