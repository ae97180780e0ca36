#include "X11Connection.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

void X11ConnectionCloser::operator()(_XDisplay* display) const
{
    XCloseDisplay(display);
}

X11Connection openApplicationDisplay()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return {};
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display())
        return {};
    // Same server as Qt's windows (also when it came from -display), but not Qt's connection:
    // Xlib's cached keyboard map on Qt's connection is never refreshed, because Qt reads the
    // events through XCB.
    return X11Connection(XOpenDisplay(DisplayString(x11->display())));
}

bool hasXTest(_XDisplay* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
}

X11IgnoredErrors::X11IgnoredErrors(Display* display)
    : m_display(display)
{
    XSync(m_display, False);
    m_previous =
        reinterpret_cast<void (*)()>(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }));
}

X11IgnoredErrors::~X11IgnoredErrors()
{
    XSync(m_display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previous));
}
