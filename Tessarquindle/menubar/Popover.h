#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class PointerPressWatcher;
class PopoverOutline;
class QQuickItem;

// The status item's popover: a frameless window with Qt Quick content that hangs beside an
// anchor on the screen (the tray icon), at the size its content asks for. The content fills the
// window, whatever size the window ends up with; a thin outline in the appearance's colour marks
// the window's edge, and the window's own colour, behind the content, is the appearance's.
//
// Transient, it closes when the user turns to something else: when the keyboard focus leaves
// the application (a window manager reports that on a click elsewhere), and on any click outside
// the application's windows and the anchor, which is the only sign there is without a window
// manager. A click on the anchor is left to whoever owns it, which toggles the popover itself.
// A click that one of the application's windows took is no click outside, even when that
// window has gone by the time the click is looked at (the folder panel's "Allow" button).
class Popover : public QObject {
    Q_OBJECT

public:
    // The values of the host's popover behaviours; only `transient` closes by itself.
    enum class Behavior { applicationDefined = 0, transient = 1, semitransient = 2 };
    // The side of the anchor the popover prefers, in the host's numbering, where min-Y is the
    // side away from the top of the screen: a popover on min-Y hangs below its anchor.
    enum class Edge { minX = 0, minY = 1, maxX = 2, maxY = 3 };

    explicit Popover(QObject* parent = nullptr);
    ~Popover() override;

    // Takes the content the popover shows from now on; the window follows its implicit size.
    void setContent(std::unique_ptr<QQuickItem> content);
    QQuickItem* content() const { return m_content.get(); }
    QQuickWindow& window() { return *m_window; }

    Behavior behavior() const { return m_behavior; }
    void setBehavior(Behavior behavior) { m_behavior = behavior; }

    bool isShown() const { return m_window->isVisible(); }
    // Where the view that the popover belongs to is on the screen now; empty when unknown.
    using ViewBounds = std::function<QRect()>;
    // Shows the popover flush beside the view on the preferred edge, or on the opposite one
    // when the screen has no room there, and inside the screen. A view whose place is unknown
    // (no tray, or a host that has not said where its item is) puts it in the top-right corner
    // of the work area. A click on the view, wherever the view is by then, does not count as a
    // click elsewhere.
    void showRelativeToView(ViewBounds view, Edge preferredEdge);
    void performClose(QObject* sender = nullptr);
    // Whether the popover closed itself a moment ago (transient: a press elsewhere, or the
    // keyboard gone) with the pointer in `area`: a click there that is reported only now is the
    // click that closed it. Asked once per click: it answers yes once.
    bool closedItselfByPressIn(const QRect& area);
    // Gives the popover's window the keyboard, so that its controls take typing.
    void makeKeyWindow();

signals:
    void shownChanged(bool shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToContent();
    void fillWindow();
    void followAppearance();
    QPoint placement(const QRect& anchor, Edge preferredEdge, QSize size) const;
    QRect anchor() const;
    void applicationFocusChanged(QWindow* focusWindow);
    // After another window of ours had the keyboard and went away with it.
    void takeBackKeyboard();
    void pointerPressed(QPoint globalPosition, quint32 time);
    void closeItself(QPoint pointer);
    void watchClicks(bool watch);

    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_content;
    std::unique_ptr<PointerPressWatcher> m_outsideClicks;
    // Owned by the window's content item, above the content.
    PopoverOutline* m_outline = nullptr;
    Behavior m_behavior = Behavior::applicationDefined;
    ViewBounds m_view;
    Edge m_preferredEdge = Edge::minY;
    QPoint m_pointerAtShowing;
    struct SelfClosing {
        QPoint pointer;
        QDeadlineTimer recent;
    };
    std::optional<SelfClosing> m_selfClosing;
    bool m_hadFocusSinceShowing = false;
    // The window of ours that last had the keyboard (the popover, or the folder panel's).
    QPointer<QWindow> m_lastFocusWindow;
    QMetaObject::Connection m_lastFocusWindowGone;
    // The display's times of the latest presses that windows of ours received, newest last.
    std::deque<quint32> m_pressesTaken;
};
