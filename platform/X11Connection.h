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
