#include "AccessibilityTrust.h"
#include "FocusMemory.h"
#include "MessageRow.h"
#include "NotificationManager.h"
#include "Pasteboard.h"
#include "TemporaryHome.h"
#include "UserDefaults.h"
#include "WaitUntil.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>

// These run on a real X server (Xvfb): the clipboard read back by another client and the paste
// chord typed into another process's text field.

namespace {

// Waits with the event loop running: our process owns the clipboard, so other clients only
// get its contents while our loop answers them.
bool spinUntil(const std::function<bool()>& done)
{
    return waitUntil(done, 10000);
}

QByteArray runToEnd(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = spinUntil([&] { return process.state() == QProcess::NotRunning; });
    EXPECT_TRUE(finished) << program.toStdString() << " did not finish";
    if (!finished)
        process.kill();
    return process.readAllStandardOutput();
}

// tq_paste_target: another process with a focused text field that reports what it holds.
class PasteTarget {
public:
    PasteTarget()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TQ_PASTE_TARGET), {});
    }
    ~PasteTarget()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Its window, once it has the keyboard focus; 0 when it never gets it.
    unsigned long waitForFocus()
    {
        spinUntil([this] { return readLines(), m_window != 0; });
        return m_window;
    }

    bool waitForText(const QString& text)
    {
        return spinUntil([&] { return readLines(), m_texts.contains(text); });
    }

    const QStringList& texts()
    {
        readLines();
        return m_texts;
    }

private:
    void readLines()
    {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
            if (line.startsWith("focus "))
                m_window = line.mid(6).toULong();
            else if (line.startsWith("text "))
                m_texts << line.mid(5);
        }
    }

    QProcess m_process;
    unsigned long m_window = 0;
    QStringList m_texts;
};

// A client of its own that sees every key the server processes, wherever it goes: XI2 raw
// events reach a root window that selects them regardless of focus.
class RawKeyObserver {
public:
    RawKeyObserver()
        : m_display(XOpenDisplay(nullptr))
    {
        int event = 0, error = 0;
        if (!m_display || !XQueryExtension(m_display, "XInputExtension", &m_opcode, &event, &error))
            return;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
        XSync(m_display, False);
        m_ready = true;
    }
    ~RawKeyObserver()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool ready() const { return m_ready; }
    Display* display() const { return m_display; }

    // Keys seen since the last call, as "+keycode" for a press and "-keycode" for a release.
    std::vector<std::string> take()
    {
        std::vector<std::string> keys;
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != m_opcode
                || !XGetEventData(m_display, cookie))
                continue;
            const auto* raw = static_cast<XIRawEvent*>(cookie->data);
            if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease)
                keys.push_back((cookie->evtype == XI_RawKeyPress ? "+" : "-")
                               + std::to_string(raw->detail));
            XFreeEventData(m_display, cookie);
        }
        return keys;
    }

    std::string key(KeySym symbol) const
    {
        return std::to_string(XKeysymToKeycode(m_display, symbol));
    }

private:
    Display* m_display;
    int m_opcode = 0;
    bool m_ready = false;
};

// The keyboards that feed the server's core keyboard: the XTEST one other clients' fake keys
// come from, and the server's own (under Xvfb, "Xvfb keyboard"), which stands in for the one a
// person types on. Keys are held on either through XTest.
class SlaveKeyboards {
public:
    enum Holder { OtherXTestClient, PersonAtTheKeyboard };

    explicit SlaveKeyboards(Display* display)
        : m_display(display)
    {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
        for (int i = 0; i < count; ++i) {
            if (devices[i].use != XISlaveKeyboard)
                continue;
            XDevice* device = XOpenDevice(display, XID(devices[i].deviceid));
            if (QByteArray(devices[i].name).contains("XTEST"))
                m_xtest = device;
            else if (!m_keyboard)
                m_keyboard = device;
            else
                XCloseDevice(display, device);
        }
        XIFreeDeviceInfo(devices);
    }
    ~SlaveKeyboards()
    {
        for (XDevice* device : {m_xtest, m_keyboard}) {
            if (device)
                XCloseDevice(m_display, device);
        }
    }

    bool ready() const { return m_xtest && m_keyboard; }

    void set(Holder holder, KeyCode key, bool down)
    {
        if (holder == OtherXTestClient)
            XTestFakeKeyEvent(m_display, key, down, CurrentTime);
        else
            XTestFakeDeviceKeyEvent(m_display, m_keyboard, key, down, nullptr, 0, CurrentTime);
        XSync(m_display, False);
    }

    // Keys down on each device, as keycodes.
    std::vector<int> keysDown(Holder holder) const
    {
        std::vector<int> down;
        XDeviceState* state =
            XQueryDeviceState(m_display, holder == OtherXTestClient ? m_xtest : m_keyboard);
        XInputClass* item = state ? state->data : nullptr;
        for (int i = 0; state && i < state->num_classes; ++i) {
            if (item->c_class == KeyClass) {
                const auto* keys = reinterpret_cast<XKeyState*>(item);
                for (int key = 0; key < 256; ++key) {
                    if (keys->keys[key / 8] & (1 << (key % 8)))
                        down.push_back(key);
                }
            }
            item = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(item) + item->length);
        }
        if (state)
            XFreeDeviceState(state);
        return down;
    }

private:
    Display* m_display;
    XDevice* m_xtest = nullptr;
    XDevice* m_keyboard = nullptr;
};

// Keys down on the server's core keyboard, as keycodes.
std::vector<int> coreKeysDown(Display* display)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::vector<int> down;
    for (int key = 0; key < 256; ++key) {
        if (keys[key / 8] & (1 << (key % 8)))
            down.push_back(key);
    }
    return down;
}

struct X11Delivery : testing::Test {
    TemporaryHome home;
    UserDefaults defaults{home.filePath("defaults.json")};

    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X display (run through ./test)";
    }

    void TearDown() override
    {
        FocusMemory::shared().forget();
        // Leave the server as we found it for the next display test.
        if (Display* display = XOpenDisplay(nullptr)) {
            XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
            XCloseDisplay(display);
        }
    }
};

TEST_F(X11Delivery, XTestDisplayTrustsTheProcess)
{
    EXPECT_TRUE(AccessibilityTrust::system().isProcessTrusted(true));
    EXPECT_TRUE(AccessibilityTrust::system().isProcessTrusted(false));
}

TEST_F(X11Delivery, AnotherClientReadsTheCodeWhileWeOwnTheClipboard)
{
    Pasteboard& pasteboard = Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(QStringLiteral("734901"));
    EXPECT_EQ(runToEnd("xclip", {"-o", "-selection", "clipboard"}), "734901");

    pasteboard.clearContents();
    pasteboard.setString(QStringLiteral("\u0661\u0662\u0663\u0664"));
    EXPECT_EQ(runToEnd("xclip", {"-o", "-selection", "clipboard"}),
              QStringLiteral("\u0661\u0662\u0663\u0664").toUtf8());
}

TEST_F(X11Delivery, ANewCodeIsPastedIntoTheFocusedFieldOfAnotherProcess)
{
    PasteTarget target;
    const unsigned long window = target.waitForFocus();
    ASSERT_NE(window, 0u) << "the paste target never got the focus";
    EXPECT_EQ(runToEnd("xdotool", {"getwindowfocus"}).trimmed(), QByteArray::number(window));

    RawKeyObserver observer;
    ASSERT_TRUE(observer.ready());
    NotificationManager manager(defaults); // this system's clipboard, keyboard and trust
    manager.prefPasteAutomatically.storage.set(true);
    ASSERT_TRUE(manager.extractCode(messageWithText("Your code is 482913."), true));
    EXPECT_TRUE(observer.take().empty()) << "typed before the poll returned";

    EXPECT_TRUE(target.waitForText("482913"))
        << "the field holds: " << target.texts().join('|').toStdString();
    const std::string control = observer.key(XK_Control_L), v = observer.key(XK_v);
    EXPECT_EQ(observer.take(),
              (std::vector<std::string>{"+" + control, "+" + v, "-" + v, "-" + control}));

    // Nothing stays pressed on the server.
    char keys[32] = {};
    XQueryKeymap(observer.display(), keys);
    for (const char byte : keys)
        EXPECT_EQ(byte, 0);
}

// A modifier still held when the code comes would make the chord another command
// (Control+Shift+V, Control+Alt+V …): the chord is Control+V alone, and what the user holds is
// held again after it, on the device that holds it, so letting go later leaves nothing down.
TEST_F(X11Delivery, ThePasteChordIsControlVAloneWhateverTheUserHolds)
{
    struct Case {
        const char* name;
        SlaveKeyboards::Holder holder;
        KeySym held;
    };
    const Case cases[] = {
        {"Shift through another XTest client", SlaveKeyboards::OtherXTestClient, XK_Shift_L},
        {"Shift on the keyboard", SlaveKeyboards::PersonAtTheKeyboard, XK_Shift_L},
        {"Alt on the keyboard", SlaveKeyboards::PersonAtTheKeyboard, XK_Alt_L},
        {"Super on the keyboard", SlaveKeyboards::PersonAtTheKeyboard, XK_Super_L},
        {"Control on the keyboard", SlaveKeyboards::PersonAtTheKeyboard, XK_Control_L},
    };
    RawKeyObserver observer;
    ASSERT_TRUE(observer.ready());
    Display* display = observer.display();
    SlaveKeyboards keyboards(display);
    ASSERT_TRUE(keyboards.ready()) << "no XTEST or no keyboard device on this server";
    NotificationManager manager(defaults);
    const std::string control = observer.key(XK_Control_L), v = observer.key(XK_v);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteTarget target;
        ASSERT_NE(target.waitForFocus(), 0u);
        const KeyCode held = XKeysymToKeycode(display, c.held);
        ASSERT_NE(held, 0);
        keyboards.set(c.holder, held, true);
        ASSERT_EQ(coreKeysDown(display), std::vector<int>{held});
        observer.take();

        Pasteboard::general().setString(QStringLiteral("613587"));
        manager.pasteFromClipboard();
        EXPECT_TRUE(target.waitForText("613587"))
            << "the field holds: " << target.texts().join('|').toStdString();
        const std::string mod = std::to_string(held);
        EXPECT_EQ(observer.take(),
                  c.held == XK_Control_L
                      ? (std::vector<std::string>{"+" + v, "-" + v})
                      : (std::vector<std::string>{"-" + mod, "+" + control, "+" + v, "-" + v,
                                                  "-" + control, "+" + mod}));
        EXPECT_EQ(coreKeysDown(display), std::vector<int>{held}) << "still held after the chord";
        EXPECT_EQ(keyboards.keysDown(c.holder), std::vector<int>{held});

        keyboards.set(c.holder, held, false);
        EXPECT_EQ(coreKeysDown(display), std::vector<int>{}) << "stuck after the user let go";
        for (const auto holder :
             {SlaveKeyboards::OtherXTestClient, SlaveKeyboards::PersonAtTheKeyboard})
            EXPECT_EQ(keyboards.keysDown(holder), std::vector<int>{});
    }
}

TEST_F(X11Delivery, NoKeysArePostedWhereNoWindowWouldTakeThem)
{
    PasteTarget target;
    ASSERT_NE(target.waitForFocus(), 0u);
    RawKeyObserver observer;
    ASSERT_TRUE(observer.ready());
    Display* display = observer.display();
    Pasteboard::general().setString(QStringLiteral("555123"));
    NotificationManager manager(defaults);

    auto pasteAndSee = [&] {
        XSync(display, False);
        observer.take();
        manager.pasteFromClipboard();
        QCoreApplication::processEvents();
        return observer.take().size();
    };

    XSetInputFocus(display, None, RevertToNone, CurrentTime);
    EXPECT_EQ(pasteAndSee(), 0u) << "focus None";

    // Focus following the pointer, which rests on the bare root, away from the target window.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 1200, 1000);
    EXPECT_EQ(pasteAndSee(), 0u) << "pointer on the root";
    XSetInputFocus(display, DefaultRootWindow(display), RevertToPointerRoot, CurrentTime);
    EXPECT_EQ(pasteAndSee(), 0u) << "focus on the root, pointer on the root";

    // The same focus with the pointer over the target: the keys reach it.
    Window child = None;
    int x = 0, y = 0;
    XTranslateCoordinates(display, Window(target.waitForFocus()), DefaultRootWindow(display), 10,
                          10, &x, &y, &child);
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    EXPECT_EQ(pasteAndSee(), 4u) << "pointer on the target";
    EXPECT_TRUE(target.waitForText("555123"));
}

// The chord goes where the user was typing before our window (the popover) took the keyboard:
// while our window holds it, and, with no window manager, after our window went and left the
// focus on the root.
TEST_F(X11Delivery, ThePasteGoesBackToTheFieldTheUserWasInBeforeOurWindowTookTheFocus)
{
    PasteTarget target;
    const unsigned long field = target.waitForFocus();
    ASSERT_NE(field, 0u);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const auto focus = [display] {
        Window window = None;
        int revertTo = 0;
        XGetInputFocus(display, &window, &revertTo);
        return window;
    };

    FocusMemory::shared().rememberFocus();
    EXPECT_EQ(FocusMemory::shared().rememberedWindow(), field);
    QWindow ours;
    ours.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    ours.setGeometry(500, 500, 100, 100);
    ours.show();
    ours.requestActivate();
    ASSERT_TRUE(spinUntil([&] { return focus() == ours.winId(); })) << "ours never got the focus";
    // Remembering while ours has the focus keeps the user's window.
    FocusMemory::shared().rememberFocus();
    EXPECT_EQ(FocusMemory::shared().rememberedWindow(), field);

    NotificationManager manager(defaults);
    Pasteboard::general().setString(QStringLiteral("482913"));
    manager.pasteFromClipboard();
    EXPECT_TRUE(target.waitForText("482913"))
        << "the field holds: " << target.texts().join('|').toStdString();
    EXPECT_EQ(focus(), field);

    ours.requestActivate();
    ASSERT_TRUE(spinUntil([&] { return focus() == ours.winId(); }));
    ours.hide();
    ASSERT_TRUE(spinUntil([&] { return focus() != ours.winId(); }));
    EXPECT_NE(focus(), field) << "nothing but us moves the focus without a window manager";
    Pasteboard::general().setString(QStringLiteral("551177"));
    manager.pasteFromClipboard();
    EXPECT_TRUE(target.waitForText("482913551177"))
        << "the field holds: " << target.texts().join('|').toStdString();
    XCloseDisplay(display);
}

TEST_F(X11Delivery, FocusTheUserPutOnAnotherWindowStaysThere)
{
    PasteTarget first;
    ASSERT_NE(first.waitForFocus(), 0u);
    FocusMemory::shared().rememberFocus();
    PasteTarget second; // the user went on to another field
    ASSERT_NE(second.waitForFocus(), 0u);

    NotificationManager manager(defaults);
    Pasteboard::general().setString(QStringLiteral("246810"));
    manager.pasteFromClipboard();
    EXPECT_TRUE(second.waitForText("246810"));
    EXPECT_TRUE(first.texts().isEmpty()) << first.texts().join('|').toStdString();
}

} // namespace
