#pragma once

#include <memory>

struct _XDisplay;

struct X11ConnectionCloser {
    void operator()(_XDisplay* display) const;
};

// A connection of our own to the X display that the application's windows are on.
using X11Connection = std::unique_ptr<_XDisplay, X11ConnectionCloser>;

// None unless Qt runs on X11 (not on Wayland or the offscreen platform, whatever DISPLAY says)
// and the display accepts a connection.
X11Connection openApplicationDisplay();

bool hasXTest(_XDisplay* display);

// For the lifetime of the object, X errors on `display` are ignored: requests that name a window
// or device which may have gone since we learned of it must not end the process (Xlib's default
// handler exits). Synchronises on both ends so the errors of exactly those requests are caught.
class X11IgnoredErrors {
public:
    explicit X11IgnoredErrors(_XDisplay* display);
    ~X11IgnoredErrors();
    X11IgnoredErrors(const X11IgnoredErrors&) = delete;
    X11IgnoredErrors& operator=(const X11IgnoredErrors&) = delete;

private:
    _XDisplay* m_display;
    void (*m_previous)() = nullptr; // the handler before ours, kept without Xlib's types
};
