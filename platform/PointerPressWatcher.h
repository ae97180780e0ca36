#pragma once

#include "X11Connection.h"

#include <QObject>
#include <QPoint>
#include <memory>

class QSocketNotifier;

// Tells of every press of a pointer button anywhere on the display, whichever window it goes
// to, without taking it from that window. A window that must close when the user clicks
// elsewhere learns of that click here even when no window manager moves the focus away.
//
// X11 only (raw input events of XInput 2 on the root window, on a connection of its own);
// elsewhere it stays silent. It listens only between start() and stop(): an idle application
// is not woken by every click on the desktop.
class PointerPressWatcher : public QObject {
    Q_OBJECT

public:
    explicit PointerPressWatcher(QObject* parent = nullptr);
    ~PointerPressWatcher() override;

    // Whether it listens now; false after start() when the display has no XInput 2.
    bool isWatching() const { return m_notifier != nullptr; }
    void start();
    void stop();

signals:
    // Where the pointer was, in the display's pixels, when the button went down, and the
    // display's time of the press (the time the window it went to is told as well).
    void pressed(QPoint globalPosition, quint32 time);

private:
    void readEvents();

    X11Connection m_display;
    int m_xinputOpcode = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
