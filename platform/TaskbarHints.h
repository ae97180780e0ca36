#pragma once

// Keeps a top-level window of ours out of the desktop's task bars and pagers, and above other
// windows, for a window that is neither a tool nor a dialog of another window (those say
// "transient for", which on X11 must name a window the window manager knows, and a status item's
// popover has none). In place of Qt::WindowStaysOnTopHint, with which Qt also names KDE's own
// "stays on top" state, a state Xfce's window manager complains of at each showing.
//
// X11 only (the EWMH state hints, set while the window is not shown: the window manager reads
// them when it maps the window, and drops them when it is withdrawn, so set them before every
// showing); elsewhere it does nothing.
namespace TaskbarHints {

void keepOffTaskbars(unsigned long window);

} // namespace TaskbarHints
