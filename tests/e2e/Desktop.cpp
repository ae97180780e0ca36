#include "Desktop.h"

#include <QDir>
#include <QRegularExpression>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <sys/prctl.h>

// ---- ChildProcess ---------------------------------------------------------------------------

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& environment)
{
    if (!environment.isEmpty())
        m_process.setProcessEnvironment(environment);
    // Children of a test that dies are killed by the kernel: nothing of the run outlives it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(program, arguments);
    m_process.waitForStarted(5000);
}

ChildProcess::~ChildProcess()
{
    terminate();
}

void ChildProcess::terminate()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

const QStringList& ChildProcess::lines()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype newline = 0;
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_pending.left(newline));
        m_pending.remove(0, newline + 1);
    }
    return m_lines;
}

std::optional<QString> ChildProcess::waitForLine(const QString& prefix, int timeoutMs)
{
    std::optional<QString> found;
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
    return found;
}

QString ChildProcess::errorOutput()
{
    m_errors += m_process.readAllStandardError();
    return QString::fromUtf8(m_errors);
}

// ---- Desktop --------------------------------------------------------------------------------

Desktop::Desktop(const QString& screenshotFolder)
    : m_screenshotFolder(screenshotFolder)
{
    QDir().mkpath(m_screenshotFolder);
}

Desktop::~Desktop()
{
    if (m_connection)
        XCloseDisplay(m_connection);
    // The X server last: its clients go first.
    while (!m_children.empty())
        m_children.pop_back();
}

QProcessEnvironment Desktop::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

ChildProcess& Desktop::start(const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& environment)
{
    m_children.push_back(std::make_unique<ChildProcess>(
        program, arguments, environment.isEmpty() ? this->environment() : environment));
    return *m_children.back();
}

bool Desktop::startServer()
{
    // The server picks a free display itself and tells its number once it takes clients.
    ChildProcess& server =
        start(QStringLiteral("Xvfb"),
              {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
               QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
               QStringLiteral("-nolisten"), QStringLiteral("tcp")},
              QProcessEnvironment::systemEnvironment());
    const std::optional<QString> number = server.waitForLine(QString(), 15000);
    if (!number || number->trimmed().isEmpty()) {
        m_error = QStringLiteral("Xvfb did not start: ") + server.errorOutput();
        return false;
    }
    m_display = u':' + number->trimmed();
    m_connection = XOpenDisplay(m_display.toLocal8Bit().constData());
    if (!m_connection) {
        m_error = QStringLiteral("cannot connect to ") + m_display;
        return false;
    }
    return true;
}

bool Desktop::startTray(const QColor& panel)
{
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
    ChildProcess& tray = start(QStringLiteral("trayer"), arguments);
    if (!waitUntil([this] { return trayGeometry().has_value(); }, 10000)) {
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
    ChildProcess& manager = start(QStringLiteral("openbox"));
    // A window manager that runs announces itself on the root window.
    const Atom check = XInternAtom(m_connection, "_NET_SUPPORTING_WM_CHECK", False);
    const auto announced = [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found =
            XGetWindowProperty(m_connection, DefaultRootWindow(m_connection), check, 0, 1, False,
                               XA_WINDOW, &type, &format, &count, &after, &data)
                == Success
            && count == 1;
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

QString Desktop::runTool(const QString& program, const QStringList& arguments) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(program, arguments);
    if (!tool.waitForFinished(5000)) {
        tool.kill();
        tool.waitForFinished(1000);
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

namespace {

// "X=1\nY=2\nWIDTH=3\nHEIGHT=4" as xdotool's --shell writes it.
std::optional<QRect> parseGeometry(const QString& shell)
{
    int x = 0, y = 0, w = 0, h = 0, found = 0;
    for (const QString& line : shell.split(u'\n')) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith(u"X="))
            x = value.toInt(), ++found;
        else if (line.startsWith(u"Y="))
            y = value.toInt(), ++found;
        else if (line.startsWith(u"WIDTH="))
            w = value.toInt(), ++found;
        else if (line.startsWith(u"HEIGHT="))
            h = value.toInt(), ++found;
    }
    if (found != 4)
        return std::nullopt;
    return QRect(x, y, w, h);
}

} // namespace

std::optional<Desktop::Window>
Desktop::findWindow(const QStringList& searchArguments,
                    const std::function<bool(const QRect&)>& accept) const
{
    const QStringList ids =
        runTool(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + searchArguments)
            .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const auto geometry =
            parseGeometry(runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                              QStringLiteral("--shell"), id}));
        if (geometry && accept(*geometry))
            return Window{id.toULong(), *geometry};
    }
    return std::nullopt;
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

std::optional<Desktop::Window> Desktop::visibleWindow(const QString& name) const
{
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
    XGetInputFocus(m_connection, &focus, &revertTo);
    return focus;
}

QImage Desktop::screenshot() const
{
    // The root window with everything on it: there is no compositor, so what the server
    // holds is what a person sees.
    XImage* image = XGetImage(m_connection, DefaultRootWindow(m_connection), 0, 0, width, height,
                              AllPlanes, ZPixmap);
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

QString Desktop::saveScreenshot(const QString& name) const
{
    const QString path = m_screenshotFolder + u'/' + name + QStringLiteral(".png");
    screenshot().save(path);
    return path;
}

void Desktop::click(QPoint position) const
{
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(position.x()),
             QString::number(position.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void Desktop::type(const QString& text) const
{
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

void Desktop::key(const QString& keys) const
{
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

QString Desktop::clipboard() const
{
    return runTool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                             QStringLiteral("clipboard")});
}
