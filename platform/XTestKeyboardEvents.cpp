#include "XTestKeyboardEvents.h"

#include "FocusMemory.h"
#include "HeldModifiers.h"
#include "X11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace {

// The connection a source and its events share. Keys it pressed and has not released are
// released when the last of them goes: a key left down on the server would repeat forever. So
// are the modifiers the user holds pressed again, should the key-up never be posted.
struct Connection {
    X11Connection display;
    std::vector<KeyCode> pressed;
    HeldModifiers held;

    void fake(KeyCode key, bool press)
    {
        XTestFakeKeyEvent(display.get(), key, press ? True : False, CurrentTime);
    }

    void press(KeyCode key)
    {
        fake(key, true);
        pressed.push_back(key);
    }

    void releaseIfPressed(KeyCode key)
    {
        for (auto it = pressed.begin(); it != pressed.end(); ++it) {
            if (*it == key) {
                fake(key, false);
                pressed.erase(it);
                return;
            }
        }
    }

    ~Connection()
    {
        while (!pressed.empty())
            releaseIfPressed(pressed.back());
        held.pressAgain();
        XFlush(display.get());
    }
};

class XTestSource final : public KeyboardEvents::Source {
public:
    explicit XTestSource(std::shared_ptr<Connection> connection)
        : connection(std::move(connection))
    {
    }
    std::shared_ptr<Connection> connection;
};

class XTestEvent final : public KeyboardEvents::Event {
public:
    std::shared_ptr<Connection> connection;
    KeyboardEvents::Direction direction = KeyboardEvents::Direction::Down;
    KeyCode key = 0;
    KeyCode modifierKey = 0;   // looked up with the key, so the chord is never half-known
    bool withModifier = false; // events start with no modifiers
};

bool isRootWindow(Display* display, Window window)
{
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        if (RootWindow(display, screen) == window)
            return true;
    }
    return false;
}

// Whether a key posted now reaches a window. With the focus on a root window (or following the
// pointer) keys go to the window under the pointer, and to nobody when that is the bare root.
bool someWindowTakesKeys(Display* display)
{
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (focus == None)
        return false;
    if (focus != PointerRoot && !isRootWindow(display, focus))
        return true;
    Window root = None, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                  &mask);
    if (root != DefaultRootWindow(display)) // the pointer is on another screen: ask there
        XQueryPointer(display, root, &root, &child, &rootX, &rootY, &x, &y, &mask);
    return child != None;
}

} // namespace

KeyboardEvents& KeyboardEvents::system()
{
    static XTestKeyboardEvents keyboard;
    return keyboard;
}

std::unique_ptr<KeyboardEvents::Source> XTestKeyboardEvents::createSource()
{
    X11Connection display = openApplicationDisplay();
    if (!display || !hasXTest(display.get()))
        return nullptr;
    auto connection = std::make_shared<Connection>();
    connection->display = std::move(display);
    return std::make_unique<XTestSource>(std::move(connection));
}

void XTestKeyboardEvents::holdBackLocalKeyboardEvents(Source&)
{
    // X has no filter that holds back the user's keys while fake ones go in. The chord goes out
    // in one flush per event, which leaves the least room for a real key to slip in between.
}

std::unique_ptr<KeyboardEvents::Event> XTestKeyboardEvents::createPasteKeyEvent(Source* source,
                                                                                Direction direction)
{
    auto* xtestSource = dynamic_cast<XTestSource*>(source);
    if (!xtestSource) // an event with nowhere to go
        return nullptr;
    Display* display = xtestSource->connection->display.get();
    const KeyCode key = XKeysymToKeycode(display, XK_v);
    const KeyCode modifierKey = XKeysymToKeycode(display, XK_Control_L);
    if (key == 0 || modifierKey == 0) // the keyboard map has no such key
        return nullptr;
    auto event = std::make_unique<XTestEvent>();
    event->connection = xtestSource->connection;
    event->direction = direction;
    event->key = key;
    event->modifierKey = modifierKey;
    return event;
}

void XTestKeyboardEvents::setPasteModifierOnly(Event& event)
{
    if (auto* xtestEvent = dynamic_cast<XTestEvent*>(&event))
        xtestEvent->withModifier = true;
}

void XTestKeyboardEvents::post(Event& event)
{
    auto* xtestEvent = dynamic_cast<XTestEvent*>(&event);
    if (!xtestEvent)
        return;
    Connection& connection = *xtestEvent->connection;
    if (xtestEvent->direction == Direction::Down) {
        // The chord is meant for the window the user was typing in: if our own window took the
        // focus since (or, with no window manager, left it on the root), it goes back there
        // first. Sent on this connection, so the keys below reach the server after it.
        FocusMemory::shared().giveBackFocus(connection.display.get());
        // Keys that reach no window would be lost or, on the bare root, do something unasked.
        if (!someWindowTakesKeys(connection.display.get()))
            return;
        // Exactly Control+V, whatever else the user holds; a Control they hold already
        // counts, and is not pressed again (our release would take it from under them).
        connection.held.letGo(connection.display.get());
        if (xtestEvent->withModifier && !connection.held.controlHeld())
            connection.press(xtestEvent->modifierKey);
        connection.press(xtestEvent->key);
    } else {
        // Only what this connection pressed: a Control the user holds stays held.
        connection.releaseIfPressed(xtestEvent->key);
        if (xtestEvent->withModifier)
            connection.releaseIfPressed(xtestEvent->modifierKey);
        connection.held.pressAgain();
    }
    XFlush(connection.display.get());
}
