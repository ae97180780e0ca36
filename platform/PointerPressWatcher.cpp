#include "PointerPressWatcher.h"

#include <QSocketNotifier>

#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

PointerPressWatcher::PointerPressWatcher(QObject* parent)
    : QObject(parent)
{
}

PointerPressWatcher::~PointerPressWatcher()
{
    stop();
}

void PointerPressWatcher::start()
{
    if (m_notifier)
        return;
    X11Connection display = openApplicationDisplay();
    if (!display)
        return;
    int event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(display.get(), "XInputExtension", &m_xinputOpcode, &event, &error)
        || XIQueryVersion(display.get(), &major, &minor) != Success)
        return;
    // Raw events go to every client that selects them on the root window, also while another
    // client holds a grab, and they leave the press itself to its own window.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    for (int screen = 0; screen < ScreenCount(display.get()); ++screen)
        XISelectEvents(display.get(), RootWindow(display.get(), screen), &mask, 1);
    XSync(display.get(), False);
    m_display = std::move(display);
    m_notifier =
        std::make_unique<QSocketNotifier>(ConnectionNumber(m_display.get()), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PointerPressWatcher::readEvents);
}

void PointerPressWatcher::stop()
{
    // Closing the connection ends its selection; nothing else of the server's state is ours.
    m_notifier.reset();
    m_display.reset();
}

void PointerPressWatcher::readEvents()
{
    Display* display = m_display.get();
    std::vector<quint32> presses;
    while (display && XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_xinputOpcode
            || !XGetEventData(display, cookie))
            continue;
        if (cookie->evtype == XI_RawButtonPress) {
            // Wheel turns come as buttons 4 to 7; they are no click.
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            if (raw->detail < 4 || raw->detail > 7)
                presses.push_back(static_cast<quint32>(raw->time));
        }
        XFreeEventData(display, cookie);
    }
    if (presses.empty())
        return;
    // Raw events carry no position: the pointer has not moved far since the press was read.
    Window root = None, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                  &buttons);
    for (const quint32 time : presses)
        emit pressed(QPoint(rootX, rootY), time);
}
