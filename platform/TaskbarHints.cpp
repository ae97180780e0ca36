#include "TaskbarHints.h"

#include "X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <iterator>

namespace TaskbarHints {

void keepOffTaskbars(unsigned long window)
{
    const X11Connection display = openApplicationDisplay();
    if (!display || window == 0)
        return;
    Atom states[] = {XInternAtom(display.get(), "_NET_WM_STATE_SKIP_TASKBAR", False),
                     XInternAtom(display.get(), "_NET_WM_STATE_SKIP_PAGER", False),
                     XInternAtom(display.get(), "_NET_WM_STATE_ABOVE", False)};
    // Qt adds its own states to these when it maps the window, and keeps these.
    XChangeProperty(display.get(), window, XInternAtom(display.get(), "_NET_WM_STATE", False),
                    XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states),
                    std::size(states));
    // On the server before Qt, on its own connection, reads and maps it.
    XSync(display.get(), False);
}

} // namespace TaskbarHints
