#pragma once

#include "WaitUntil.h"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <list>
#include <memory>
#include <optional>

struct _XDisplay;

// A process of the test's own. It dies with the test process even when that crashes or is
// killed (the kernel sends it SIGKILL then), and is killed when this object goes.
class ChildProcess {
public:
    ChildProcess(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& environment);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    // The lines it has written to standard output so far.
    const QStringList& lines();
    // Waits for a line that starts with `prefix`; the line, or none.
    std::optional<QString> waitForLine(const QString& prefix, int timeoutMs);
    // Standard error so far, for failure messages.
    QString errorOutput();
    // Waits for it to end by itself: its exit status, or none when it still runs after
    // `timeoutMs` or was ended by a signal.
    std::optional<int> waitForExit(int timeoutMs);
    void terminate();
    // Sends it `signal` (SIGKILL, SIGSTOP, SIGCONT).
    void sendSignal(int signal);

private:
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
    QByteArray m_errors;
};

// An X server of the test's own (Xvfb on a display number it picks itself), a tray host
// (trayer) or, in a session bus of its own, a panel that hosts status notifier items
// (lxqt-panel), and when asked a window manager (openbox), with what a person at that screen
// does: look at it, click, type, read the clipboard. Every process it starts goes with it.
class Desktop {
public:
    enum class WindowManager { none, openbox };

    // The screen's size unless a test asks for another.
    static constexpr int width = 1280;
    static constexpr int height = 800;

    explicit Desktop(const QString& screenshotFolder, QSize screenSize = QSize(width, height));
    ~Desktop();

    // Starts the X server; false (and `error()` says why) when it did not come up.
    bool startServer();
    // A tray of the colour `panel` when one is given, else of trayer's own.
    bool startTray(const QColor& panel = {});
    bool startWindowManager();
    // A session bus for the programs on this desktop (until then they get none).
    bool startSessionBus();
    // LXQt's panel along the top edge with only its status notifier area, on the session bus;
    // true once its watcher and host are there and its window is on the screen.
    bool startStatusNotifierHost();
    // Ends the panel that startStatusNotifierHost() started.
    void stopStatusNotifierHost();
    // The session bus's address; empty without one.
    const QString& busAddress() const { return m_busAddress; }
    // A session bus with the accessibility bus on it, as a desktop with a screen reader has.
    // From then on the desktop's programs expose themselves on it (Qt does so only when told
    // to, or when a screen reader asks).
    bool startAccessibilityBus();
    const QString& error() const { return m_error; }

    QString display() const { return m_display; }
    QSize screenSize() const { return m_screenSize; }
    // The environment for a program on this desktop: its display, and the desktop's session bus
    // or none (a host of status notifier items on the user's bus would take the icon from the
    // X tray).
    QProcessEnvironment environment() const;

    // A process on this desktop, killed with it.
    ChildProcess& start(const QString& program, const QStringList& arguments = {},
                        const QProcessEnvironment& environment = {});

    // The tray host's window, once it is on screen.
    std::optional<QRect> trayGeometry() const;
    // The status notifier panel's window, once it is on screen.
    std::optional<QRect> panelGeometry() const;
    // The first visible window whose name is exactly `name`: its ID and place on the screen.
    struct Window {
        unsigned long id = 0;
        QRect geometry;
    };
    std::optional<Window> visibleWindow(const QString& name) const;
    unsigned long focusWindow() const;
    // The names of the shown windows whose WM_TRANSIENT_FOR names a window that is not shown (a
    // window manager knows no such window; GNOME's says so in its log each time).
    QStringList windowsTransientForUnshownOnes() const;
    // The names of the states in a window's _NET_WM_STATE.
    QStringList windowStates(unsigned long window) const;
    // A window of another application, of one colour and nothing else, at `geometry`, below
    // every other window (no window manager places or raises it).
    void showPlainWindow(const QRect& geometry, const QColor& colour);

    QImage screenshot() const;
    // Where `text` (words of one line; case and punctuation aside) reads inside `area` of the
    // screen, as OCR reads it; none when it doesn't.
    std::optional<QRect> findText(const QString& text, const QRect& area) const;
    // Saves the whole screen as "<name>.png" in the screenshot folder; returns its path.
    QString saveScreenshot(const QString& name) const;

    void click(QPoint position) const;
    void type(const QString& text) const;
    void key(const QString& keys) const;
    // The text on the CLIPBOARD selection, as another client reads it.
    QString clipboard() const;

    // Runs an X tool on this desktop to its end (at most five seconds); its standard output.
    QString runTool(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment = {}) const;

private:
    // The first window that `xdotool search <searchArguments>` lists and whose place on the
    // screen `accept` takes.
    std::optional<Window> findWindow(const QStringList& searchArguments,
                                     const std::function<bool(const QRect&)>& accept) const;

    QString m_screenshotFolder;
    QSize m_screenSize;
    QString m_display;
    QString m_error;
    QString m_busAddress;
    bool m_accessibility = false;
    QTemporaryDir m_panelConfig;
    ChildProcess* m_panel = nullptr;
    _XDisplay* m_connection = nullptr;
    std::list<std::unique_ptr<ChildProcess>> m_children;
};
