/*
 * Builds a private X desktop for end-to-end tests and lets a test look at it and act on it. Each
 * server, tray, panel, bus or window manager is a ChildProcess held in m_children, and
 * environment() decides which display and which bus each of them sees. startServer() must come
 * first, since it sets m_display and opens the single Xlib connection that every later window
 * query and screenshot uses. A program's environment is fixed when it starts, so a program started
 * before startSessionBus() or startAccessibilityBus() never sees that bus. Window searches, OCR,
 * input and the clipboard go through external tools run by runTool().
 */
#include "Desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <sys/prctl.h>

// ---- ChildProcess ---------------------------------------------------------------------------

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& environment)
{
    // QProcess keeps the test process's own environment unless one is set, so an empty argument
    // means "inherit".
    if (!environment.isEmpty())
        m_process.setProcessEnvironment(environment);
    // Children of a test that dies are killed by the kernel: nothing of the run outlives it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // A program that cannot start is not reported here: its state stays NotRunning, and callers
    // notice when the line or window they wait for never comes.
    m_process.start(program, arguments);
    m_process.waitForStarted(5000);
}

ChildProcess::~ChildProcess()
{
    // Destroying the object ends the process, so whoever owns it decides how long the process
    // lives.
    terminate();
}

std::optional<int> ChildProcess::waitForExit(int timeoutMs)
{
    // A process that has already ended is not waited for; one still running after `timeoutMs`
    // gives none.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return std::nullopt;
    // A crash or a kill by signal gives none, so a returned value is always a real exit code.
    if (m_process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process.exitCode();
}

void ChildProcess::terminate()
{
    // Returning at once here means a second call, as in stopStatusNotifierHost() followed by the
    // destructor, costs nothing.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, then SIGKILL after three seconds, so a stubborn child can hold this call for
    // about six seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

void ChildProcess::sendSignal(int signal)
{
    // Only a running process is signalled, so the pid of one that has already been reaped is never
    // used.
    if (m_process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_process.processId()), signal);
}

const QStringList& ChildProcess::lines()
{
    // Output is kept as raw bytes until a newline arrives. For example, pending "12\n3" yields the
    // line "12" and keeps "3" for the next read.
    m_pending += m_process.readAllStandardOutput();
    qsizetype newline = 0;
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_pending.left(newline));
        m_pending.remove(0, newline + 1);
    }
    // Lines are never removed, so every caller sees everything written since the start.
    return m_lines;
}

std::optional<QString> ChildProcess::waitForLine(const QString& prefix, int timeoutMs)
{
    std::optional<QString> found;
    // Every poll rescans all lines, including ones read by earlier calls. An empty prefix matches
    // the first line of any kind, which is how startServer() and startSessionBus() read a single
    // answer.
    waitUntil(
        [&] {
            for (const QString& line : lines()) {
                if (line.startsWith(prefix)) {
                    found = line;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    // Stays none when no line matches before the timeout, because only the lambda sets it.
    return found;
}

QString ChildProcess::errorOutput()
{
    // Appends, so each call returns all of standard error so far, not just what is new.
    m_errors += m_process.readAllStandardError();
    return QString::fromUtf8(m_errors);
}

// ---- Desktop --------------------------------------------------------------------------------

Desktop::Desktop(const QString& screenshotFolder, QSize screenSize)
    : m_screenshotFolder(screenshotFolder)
    , m_screenSize(screenSize)
{
    // Creates the folder and any missing parents; an existing folder is fine.
    QDir().mkpath(m_screenshotFolder);
}

Desktop::~Desktop()
{
    // The Xlib connection is closed while its server still runs, before any child is ended.
    if (m_connection)
        XCloseDisplay(m_connection);
    // The X server last: its clients go first.
    while (!m_children.empty())
        m_children.pop_back();
}

QProcessEnvironment Desktop::environment() const
{
    // DISPLAY is empty until startServer() has run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    // Without a desktop bus, the inherited address is removed outright, so programs get no bus at
    // all rather than the runner's.
    if (m_busAddress.isEmpty())
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    else
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // Set only after startAccessibilityBus(), and only programs started from then on get it.
    if (m_accessibility)
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // Both are removed so nothing in the runner's own session steers a program away from the X
    // display given in DISPLAY.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

ChildProcess& Desktop::start(const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& environment)
{
    // Each child lives in its own heap object, so the returned reference (and m_panel) stays valid
    // as more children are added.
    m_children.push_back(std::make_unique<ChildProcess>(
        program, arguments, environment.isEmpty() ? this->environment() : environment));
    return *m_children.back();
}

// Xvfb gets the system environment, because there is no display yet to put in it.
bool Desktop::startServer()
{
    // The server picks a free display itself and tells its number once it takes clients.
    ChildProcess& server =
        start(QStringLiteral("Xvfb"),
              {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
               QStringLiteral("0"),
               QStringLiteral("%1x%2x24").arg(m_screenSize.width()).arg(m_screenSize.height()),
               QStringLiteral("-nolisten"), QStringLiteral("tcp")},
              QProcessEnvironment::systemEnvironment());
    // With `-displayfd 1` the number arrives on standard output as the first line, read with the
    // empty-prefix form of waitForLine().
    const std::optional<QString> number = server.waitForLine(QString(), 15000);
    if (!number || number->trimmed().isEmpty()) {
        m_error = QStringLiteral("Xvfb did not start: ") + server.errorOutput();
        return false;
    }
    // For example, a line "99" gives the display ":99".
    m_display = u':' + number->trimmed();
    // This one connection serves every later window query, screenshot and window creation.
    m_connection = XOpenDisplay(m_display.toLocal8Bit().constData());
    if (!m_connection) {
        m_error = QStringLiteral("cannot connect to ") + m_display;
        return false;
    }
    return true;
}

bool Desktop::startTray(const QColor& panel)
{
    // A 24-pixel strip docked at the top right, as wide as its icons ask.
    QStringList arguments{
        QStringLiteral("--edge"),       QStringLiteral("top"),           QStringLiteral("--align"),
        QStringLiteral("right"),        QStringLiteral("--widthtype"),   QStringLiteral("request"),
        QStringLiteral("--heighttype"), QStringLiteral("pixel"),         QStringLiteral("--height"),
        QStringLiteral("24"),           QStringLiteral("--SetDockType"), QStringLiteral("true")};
    // A fully tinted "transparent" panel is a panel of one colour.
    if (panel.isValid())
        arguments << QStringLiteral("--transparent") << QStringLiteral("true")
                  << QStringLiteral("--alpha") << QStringLiteral("0") << QStringLiteral("--tint")
                  << QStringLiteral("0x%1").arg(panel.rgb() & 0xffffff, 6, 16, QChar(u'0'));
    // Uses the desktop's environment, so it must come after startServer().
    ChildProcess& tray = start(QStringLiteral("trayer"), arguments);
    // Polls for up to ten seconds until the window search finds the tray at the top edge.
    if (!waitUntil([this] { return trayGeometry().has_value(); }, 10000)) {
        // On failure, the geometry of every trayer window is attached, so the message shows what
        // was there instead.
        m_error = QStringLiteral("trayer did not come up: ") + tray.errorOutput()
                  + QStringLiteral("\nits windows: ")
                  + runTool(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--class"),
                             QStringLiteral("trayer"), QStringLiteral("getwindowgeometry"),
                             QStringLiteral("%@")});
        return false;
    }
    return true;
}

bool Desktop::startWindowManager()
{
    // Started on the desktop's environment, then polled through the Xlib connection.
    ChildProcess& manager = start(QStringLiteral("openbox"));
    // A window manager that runs announces itself on the root window.
    const Atom check = XInternAtom(m_connection, "_NET_SUPPORTING_WM_CHECK", False);
    const auto announced = [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads one window ID from the root window; a count of one means the property has been
        // set.
        const bool found =
            XGetWindowProperty(m_connection, DefaultRootWindow(m_connection), check, 0, 1, False,
                               XA_WINDOW, &type, &format, &count, &after, &data)
                == Success
            && count == 1;
        // Xlib may hand back a buffer even when the property is missing or empty, so it is freed
        // either way.
        if (data)
            XFree(data);
        return found;
    };
    if (!waitUntil(announced, 10000)) {
        m_error = QStringLiteral("openbox did not come up: ") + manager.errorOutput();
        return false;
    }
    return true;
}

bool Desktop::startSessionBus()
{
    // `--nofork` keeps the daemon as this child, so it ends with the desktop; `--print-address=1`
    // puts its address on standard output.
    ChildProcess& bus = start(QStringLiteral("dbus-daemon"),
                              {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
    const std::optional<QString> address = bus.waitForLine(QString(), 10000);
    if (!address || address->trimmed().isEmpty()) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + bus.errorOutput();
        return false;
    }
    // From here on, environment() passes this address to every program started afterwards.
    m_busAddress = address->trimmed();
    return true;
}

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The light theme of LXQt, whose panel is drawn opaque (a translucent one shows black without a
// compositor).
const char* const lxqtConfiguration = R"([General]
theme=light
icon_theme=Adwaita
)";

// The panel of LXQt's default desktop, along the top, with nothing but its status notifier
// area (no XEmbed tray beside it).
const char* const panelConfiguration = R"([General]
__userfile__=true
panels=panel1

[panel1]
alignment=-1
desktop=0
hidable=false
lengthPercent=true
panelSize=32
iconSize=22
lineCount=1
plugins=spacer, statusnotifier
position=Top
width=100

[spacer]
type=spacer

[statusnotifier]
type=statusnotifier
)";

} // namespace

bool Desktop::startStatusNotifierHost()
{
    // Starts the bus on demand; programs that are already running keep the bus they started with.
    if (m_busAddress.isEmpty() && !startSessionBus())
        return false;
    // The files go into m_panelConfig, and XDG_CONFIG_HOME points the panel there, so the user's
    // own LXQt settings are never read.
    const QString folder = m_panelConfig.filePath(QStringLiteral("lxqt"));
    QDir().mkpath(folder);
    for (const auto& [name, text] : {std::pair("/panel.conf", panelConfiguration),
                                     std::pair("/lxqt.conf", lxqtConfiguration)}) {
        QFile file(folder + QLatin1String(name));
        // A write error (-1) and a failed open are reported the same way.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0) {
            m_error = QStringLiteral("cannot write the panel's settings in ") + folder;
            return false;
        }
    }
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_panelConfig.path());
    // m_panel points into m_children and stays valid until the desktop goes.
    m_panel = &start(QStringLiteral("lxqt-panel"), {}, environment);

    // A connection with its own name, to this desktop's bus, leaves the process's default session
    // connection alone.
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("desktop"));
    // A host counts as there only when the watcher service exists and its
    // IsStatusNotifierHostRegistered property is true. Either check failing makes the poll try
    // again.
    const auto hostRegistered = [&] {
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcherService).value())
            return false;
        QDBusMessage get = QDBusMessage::createMethodCall(
            watcherService, QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        // Properties.Get takes the interface name and then the property name; here the interface
        // carries the same name as the service.
        get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
        const QDBusMessage reply = bus.call(get);
        return reply.type() == QDBusMessage::ReplyMessage
               && reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
    };
    // Polls for up to twenty seconds.
    const bool registered = waitUntil(hostRegistered, 20000);
    // The named connection is dropped once the wait is over, whether or not the host came.
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    // Up once its window stands on the screen, drawn (its theme is light, the screen black).
    const auto drawn = [this] {
        const auto panel = panelGeometry();
        // The centre pixel's grey level must be above 128, so a light panel passes and the black,
        // empty screen does not.
        return panel && qGray(screenshot().pixel(panel->center())) > 128;
    };
    // The drawing check runs only once the host has registered.
    if (!registered || !waitUntil(drawn, 10000)) {
        m_error = QStringLiteral("lxqt-panel did not come up: ") + m_panel->errorOutput();
        return false;
    }
    return true;
}

void Desktop::stopStatusNotifierHost()
{
    // The ChildProcess stays in m_children, so m_panel still points at it and a second call does
    // nothing.
    if (m_panel)
        m_panel->terminate();
}

bool Desktop::startAccessibilityBus()
{
    if (m_busAddress.isEmpty() && !startSessionBus())
        return false;
    // Set before the dbus-send below, so that call and every program started afterwards get the
    // accessibility variable.
    m_accessibility = true;
    // The accessibility bus comes when first asked for; asked now, it is there before the
    // programs that look for it once, at their start.
    const QString reply =
        runTool(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                 QStringLiteral("org.a11y.Bus.GetAddress")});
    // A bus address begins with its transport, so the absence of "unix:" in the reply means no
    // accessibility bus answered.
    if (!reply.contains(QStringLiteral("unix:"))) {
        m_error = QStringLiteral("no accessibility bus: ") + reply;
        return false;
    }
    return true;
}

QString Desktop::runTool(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment) const
{
    QProcess tool;
    // Without an explicit environment, a tool runs on this desktop's display and bus.
    tool.setProcessEnvironment(environment.isEmpty() ? this->environment() : environment);
    tool.start(program, arguments);
    // After five seconds the tool is killed; whatever it wrote by then is still returned.
    if (!tool.waitForFinished(5000)) {
        tool.kill();
        tool.waitForFinished(1000);
    }
    // Only standard output is returned, so a tool that fails or cannot start gives an empty
    // string.
    return QString::fromUtf8(tool.readAllStandardOutput());
}

namespace {

// Where a window is on the screen. (xdotool's own answer counts a window manager's frame twice.)
std::optional<QRect> geometryOf(Display* display, ::Window window)
{
    // The attributes' x and y are relative to the parent, which is a frame under a window manager.
    // Translating the window's origin to the root gives the position on the screen.
    XWindowAttributes attributes;
    ::Window child = None;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(display, window, &attributes)
        || !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y,
                                  &child))
        return std::nullopt;
    return QRect(x, y, attributes.width, attributes.height);
}

// Asked of windows that may go at any moment: an error about one that has gone is no failure.
int ignoreError(Display*, XErrorEvent*)
{
    // Returning means the error is dropped; Xlib's default handler would end the test process.
    return 0;
}

} // namespace

std::optional<Desktop::Window>
Desktop::findWindow(const QStringList& searchArguments,
                    const std::function<bool(const QRect&)>& accept) const
{
    // xdotool prints decimal IDs one per line, and they are read back with toULong().
    const QStringList ids =
        runTool(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + searchArguments)
            .split(u'\n', Qt::SkipEmptyParts);
    // The handler is swapped only around queries on windows that may vanish between xdotool's
    // listing and these calls.
    const auto previousHandler = XSetErrorHandler(ignoreError);
    std::optional<Window> found;
    for (const QString& id : ids) {
        const auto geometry = geometryOf(m_connection, id.toULong());
        if (geometry && accept(*geometry)) {
            // The first accepted window in xdotool's order wins, even if later ones would also
            // match.
            found = Window{id.toULong(), *geometry};
            break;
        }
    }
    // XSync lets errors from the requests above arrive while ignoreError is still installed, so
    // none reach the previous handler.
    XSync(m_connection, False);
    XSetErrorHandler(previousHandler);
    return found;
}

std::optional<QRect> Desktop::trayGeometry() const
{
    // (An empty tray may not be mapped yet: it shows once it holds an icon.)
    const auto tray = findWindow({QStringLiteral("--class"), QStringLiteral("trayer")},
                                 [](const QRect& geometry) {
                                     // (trayer keeps a small helper window of its own away
                                     // from the edge.)
                                     return geometry.top() == 0 && geometry.height() >= 20;
                                 });
    if (!tray)
        return std::nullopt;
    return tray->geometry;
}

std::optional<QRect> Desktop::panelGeometry() const
{
    const auto panel = findWindow(
        {QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("lxqt-panel")},
        [](const QRect& geometry) {
            // The width limit uses the class constant, 1280 wide, so it is 640 pixels whatever
            // m_screenSize is.
            return geometry.top() == 0 && geometry.height() >= 20 && geometry.width() >= width / 2;
        });
    if (!panel)
        return std::nullopt;
    return panel->geometry;
}

std::optional<Desktop::Window> Desktop::visibleWindow(const QString& name) const
{
    // The name is escaped and anchored, so "a.b" becomes "^a\.b$" and matches only that exact
    // name.
    return findWindow({QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                       u'^' + QRegularExpression::escape(name) + u'$'},
                      [](const QRect& geometry) {
                          // Qt's own helper windows carry the application's name too, at a few
                          // pixels' size.
                          return geometry.width() > 10 && geometry.height() > 10;
                      });
}

unsigned long Desktop::focusWindow() const
{
    ::Window focus = None;
    int revertTo = 0;
    // The result may be None or PointerRoot rather than an application window.
    XGetInputFocus(m_connection, &focus, &revertTo);
    return focus;
}

QStringList Desktop::windowsTransientForUnshownOnes() const
{
    // An empty name pattern matches every visible window.
    const QStringList ids = runTool(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), QString()})
                                .split(u'\n', Qt::SkipEmptyParts);
    const auto previousHandler = XSetErrorHandler(ignoreError);
    QStringList found;
    for (const QString& id : ids) {
        ::Window target = None;
        // A hint that is missing, None or the root window names no owner window, so it is skipped.
        if (!XGetTransientForHint(m_connection, id.toULong(), &target) || target == None
            || target == DefaultRootWindow(m_connection))
            continue;
        XWindowAttributes attributes;
        // An owner that does not exist also fails here (its error is ignored), and so it is
        // reported.
        if (XGetWindowAttributes(m_connection, target, &attributes)
            && attributes.map_state == IsViewable)
            continue;
        char* name = nullptr;
        // A window without a name leaves `name` null, which fromLocal8Bit turns into an empty
        // string.
        XFetchName(m_connection, id.toULong(), &name);
        // IDs are shown in hexadecimal; for example, 4194305 becomes 0x400001.
        found << QStringLiteral("\"%1\" (0x%2) transient for 0x%3")
                     .arg(QString::fromLocal8Bit(name), QString::number(id.toULong(), 16),
                          QString::number(target, 16));
        if (name)
            XFree(name);
    }
    XSync(m_connection, False);
    XSetErrorHandler(previousHandler);
    return found;
}

QStringList Desktop::windowStates(unsigned long window) const
{
    const auto previousHandler = XSetErrorHandler(ignoreError);
    QStringList states;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Reads up to 64 items, enough for any state list in practice.
    if (XGetWindowProperty(m_connection, window,
                           XInternAtom(m_connection, "_NET_WM_STATE", False), 0, 64, False,
                           XA_ATOM, &type, &format, &count, &remaining, &data)
            == Success
        && data) {
        // Xlib hands back 32-bit property items as longs, which is the size of Atom.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(m_connection, atoms[i]);
            states << QString::fromLatin1(name);
            XFree(name);
        }
        XFree(data);
    }
    XSync(m_connection, False);
    XSetErrorHandler(previousHandler);
    return states;
}

void Desktop::showPlainWindow(const QRect& geometry, const QColor& colour)
{
    // The colour's RGB is used directly as the pixel value, which fits the 24-bit TrueColor screen
    // that startServer() asks for.
    const ::Window window = XCreateSimpleWindow(m_connection, DefaultRootWindow(m_connection),
                                                geometry.x(), geometry.y(), geometry.width(),
                                                geometry.height(), 0, 0, colour.rgb() & 0xffffffu);
    // Left where it is put, as a window manager would not do with an ordinary window.
    XSetWindowAttributes attributes;
    // Override-redirect keeps a window manager from framing or moving it.
    attributes.override_redirect = True;
    XChangeWindowAttributes(m_connection, window, CWOverrideRedirect, &attributes);
    XMapWindow(m_connection, window);
    // Below every other window: a window manager's frames too.
    XLowerWindow(m_connection, window);
    // XSync ensures the server has mapped and lowered the window before this returns.
    XSync(m_connection, False);
}

QImage Desktop::screenshot() const
{
    // The root window with everything on it: there is no compositor, so what the server
    // holds is what a person sees.
    const int width = m_screenSize.width();
    const int height = m_screenSize.height();
    // The whole root window at the screen's size, as one image.
    XImage* image = XGetImage(m_connection, DefaultRootWindow(m_connection), 0, 0, width, height,
                              AllPlanes, ZPixmap);
    // On failure the image is null, and anything read from it is empty.
    if (!image)
        return {};
    QImage shot(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shot.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | static_cast<QRgb>(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return shot;
}

namespace {

// Letters and digits only, in lower case: how OCR output and a wanted text compare.
QString bareWord(const QString& word)
{
    // For example, "Copy," becomes "copy" and "(555)" becomes "555".
    QString bare;
    for (const QChar c : word) {
        if (c.isLetterOrNumber())
            bare += c.toLower();
    }
    return bare;
}

} // namespace

std::optional<QRect> Desktop::findText(const QString& text, const QRect& area) const
{
    // Small interface text reads reliably once enlarged, pixel for pixel.
    constexpr int scale = 3;
    // Nearest-neighbour scaling by three: a 100×20 area becomes 300×60.
    const QImage image = screenshot().copy(area).scaled(area.size() * scale, Qt::IgnoreAspectRatio,
                                                        Qt::FastTransformation);
    // The temporary folder and the image in it are removed when this returns.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("screen.png"));
    if (!folder.isValid() || !image.save(path))
        return std::nullopt;
    // Columns: level page block paragraph line word left top width height confidence text.
    // One thread: tesseract's OpenMP threads spin for seconds on a busy machine.
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    // `-` sends the result to standard output; page segmentation mode 11 reads scattered text, as
    // on a screen of controls.
    const QStringList rows = runTool(QStringLiteral("tesseract"),
                                     {path, QStringLiteral("-"), QStringLiteral("--psm"),
                                      QStringLiteral("11"), QStringLiteral("tsv")},
                                     environment)
                                 .split(u'\n', Qt::SkipEmptyParts);
    QStringList wanted;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts))
        wanted << bareWord(word);
    struct Word {
        QString line;
        QString text;
        QRect box;
    };
    std::vector<Word> words;
    for (const QString& row : rows) {
        const QStringList cells = row.split(u'\t');
        // Only level-5 rows (single words) are kept; the header row and the page, block and line
        // rows are skipped.
        if (cells.size() < 12 || cells[0] != u"5")
            continue;
        // Block, paragraph and line are joined into a key such as "1.2.1", so a match cannot run
        // across lines.
        words.push_back(
            {cells.mid(2, 3).join(u'.'), bareWord(cells[11]),
             QRect(cells[6].toInt(), cells[7].toInt(), cells[8].toInt(), cells[9].toInt())});
    }
    // Each starting word is tried in turn. If there are fewer OCR words than wanted words, the
    // loop does not run at all.
    for (std::size_t first = 0; first + wanted.size() <= words.size(); ++first) {
        QRect box;
        std::size_t matched = 0;
        // Words must follow one another on the same line, and their boxes are joined as they
        // match.
        while (matched < std::size_t(wanted.size())
               && words[first + matched].line == words[first].line
               && words[first + matched].text == wanted[matched]) {
            box |= words[first + matched].box;
            ++matched;
        }
        // An empty `text` never matches. For example, a box (30,15,90,24) inside an area at
        // (1000,0) comes back as (1010,5,30,8) once the scale is taken out and the area's corner
        // added.
        if (!wanted.isEmpty() && matched == std::size_t(wanted.size()))
            return QRect(area.topLeft() + box.topLeft() / scale, box.size() / scale);
    }
    return std::nullopt;
}

QString Desktop::saveScreenshot(const QString& name) const
{
    // The same name overwrites an earlier screenshot.
    const QString path = m_screenshotFolder + u'/' + name + QStringLiteral(".png");
    screenshot().save(path);
    return path;
}

void Desktop::click(QPoint position) const
{
    // One xdotool call moves the pointer and presses the left button.
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(position.x()),
             QString::number(position.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void Desktop::type(const QString& text) const
{
    // 20 ms between keystrokes.
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

void Desktop::key(const QString& keys) const
{
    // `keys` uses xdotool's key syntax, such as "ctrl+v".
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

QString Desktop::clipboard() const
{
    // When nothing owns the clipboard, xclip writes nothing to standard output, so this returns an
    // empty string.
    return runTool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                             QStringLiteral("clipboard")});
}
