#include "Popover.h"

#include "Appearance.h"
#include "FocusMemory.h"
#include "PointerPressWatcher.h"
#include "PopoverOutline.h"
#include "TaskbarHints.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace {

// Flush against the panel the anchor stands in, as a menu-bar item's popover hangs.
constexpr int anchorGap = 0;
// A click on the status item closes the popover with its press before the item reports the
// click (on its release, over the session bus): that long after such a closing, the click is
// still the one that closed it.
constexpr qint64 closingClickMs = 1000;
// The outline stands out from a white window behind it (3:1, as a control's edge must) in the
// light appearance; in the dark one it is a light line that stands out from dark windows too.
QColor outlineColor(bool dark)
{
    return dark ? QColor(0x72, 0x72, 0x72) : QColor(0x8c, 0x8c, 0x8c);
}

// Presses of ours kept to recognise a click of the watcher's: more than can come in one read.
constexpr std::size_t pressesRemembered = 16;

} // namespace

Popover::Popover(QObject* parent)
    : QObject(parent)
    , m_window(std::make_unique<QQuickWindow>())
    , m_outsideClicks(std::make_unique<PointerPressWatcher>())
    , m_outline(new PopoverOutline(m_window->contentItem()))
{
    // Above the content and the popups it opens in the window.
    m_outline->setZ(std::numeric_limits<qreal>::max());
    connect(m_window.get(), &QWindow::widthChanged, this, &Popover::fillWindow);
    connect(m_window.get(), &QWindow::heightChanged, this, &Popover::fillWindow);
    connect(&Appearance::shared(), &Appearance::changed, this, &Popover::followAppearance);
    followAppearance();

    // A plain top-level window: a window manager gives it the focus when asked and tells it
    // when the user clicks elsewhere (a Qt::Popup would need a keyboard grab). Not a tool
    // window: Qt makes that one "transient for" a window no window manager knows (GNOME's
    // complains at every showing); its place above other windows and off the task bars is
    // asked for before showing.
    m_window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    m_window->setTitle(QGuiApplication::applicationDisplayName());
    connect(m_window.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        watchClicks(visible && m_behavior == Behavior::transient);
        emit shownChanged(visible);
    });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &Popover::applicationFocusChanged);
    connect(m_outsideClicks.get(), &PointerPressWatcher::pressed, this, &Popover::pointerPressed);
}

Popover::~Popover()
{
    // A shown window says it hides, and the application's focus moves, while the members go:
    // nothing of that reaches this half-destroyed object.
    m_window->disconnect(this);
    Appearance::shared().disconnect(this);
    qGuiApp->disconnect(this);
    qGuiApp->removeEventFilter(this);
    // The content goes before the window it stands in.
    m_content.reset();
}

void Popover::setContent(std::unique_ptr<QQuickItem> content)
{
    m_content = std::move(content);
    if (!m_content)
        return;
    m_content->setParentItem(m_window->contentItem());
    connect(m_content.get(), &QQuickItem::implicitWidthChanged, this, &Popover::fitToContent);
    connect(m_content.get(), &QQuickItem::implicitHeightChanged, this, &Popover::fitToContent);
    fitToContent();
}

void Popover::fitToContent()
{
    if (!m_content)
        return;
    const qreal width =
        m_content->implicitWidth() > 0 ? m_content->implicitWidth() : m_content->width();
    const qreal height =
        m_content->implicitHeight() > 0 ? m_content->implicitHeight() : m_content->height();
    const QSize size(qCeil(width), qCeil(height));
    // Fixed: neither the user nor a window manager makes the popover another size.
    m_window->setMinimumSize(size);
    m_window->setMaximumSize(size);
    if (m_window->isVisible()) {
        // Shown, it stays beside its view at the new size, asked in one request: a size alone
        // goes with the place Qt last heard of, which right after a showing can be the window
        // manager's frame-relative one (openbox then put it in the screen's corner, over the
        // panel and its item).
        m_window->setGeometry(QRect(placement(anchor(), m_preferredEdge, size), size));
    } else {
        m_window->resize(size);
    }
    fillWindow();
}

void Popover::fillWindow()
{
    // The content takes the window's size, not the other way round: a shown window changes its
    // size only when the display confirms it, and until then the content must still cover it
    // (and never be drawn shorter, leaving a band of the window's colour below it).
    const QSizeF size = m_window->size();
    if (m_content)
        m_content->setSize(size);
    m_outline->setSize(size);
}

void Popover::followAppearance()
{
    // What a translucent background of the content lies on: a window of the appearance's
    // colour, not Qt's default white, which would lift a dark background.
    m_window->setColor(Appearance::shared().windowColor());
    m_outline->setColor(outlineColor(Appearance::shared().isDark()));
}

QPoint Popover::placement(const QRect& anchor, Edge preferredEdge, QSize size) const
{
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->geometry() : QRect(QPoint(0, 0), size);

    // Centred on the anchor's side, as the host's popover hangs with its arrow at the middle.
    const int centreX = anchor.left() + anchor.width() / 2;
    const int centreY = anchor.top() + anchor.height() / 2;
    const auto onEdge = [&](Edge edge) {
        switch (edge) {
        case Edge::minY:
            return QPoint(centreX - size.width() / 2, anchor.bottom() + 1 + anchorGap);
        case Edge::maxY:
            return QPoint(centreX - size.width() / 2, anchor.top() - anchorGap - size.height());
        case Edge::minX:
            return QPoint(anchor.left() - anchorGap - size.width(), centreY - size.height() / 2);
        case Edge::maxX:
            return QPoint(anchor.right() + 1 + anchorGap, centreY - size.height() / 2);
        }
        return anchor.topLeft();
    };
    const auto opposite = [](Edge edge) {
        switch (edge) {
        case Edge::minY:
            return Edge::maxY;
        case Edge::maxY:
            return Edge::minY;
        case Edge::minX:
            return Edge::maxX;
        case Edge::maxX:
            return Edge::minX;
        }
        return edge;
    };

    // Whether the screen has room on that side; along the other axis it is moved inside below.
    const auto fits = [&](Edge edge, QPoint at) {
        const bool vertical = edge == Edge::minY || edge == Edge::maxY;
        return vertical ? at.y() >= room.top() && at.y() + size.height() <= room.bottom() + 1
                        : at.x() >= room.left() && at.x() + size.width() <= room.right() + 1;
    };
    QPoint position = onEdge(preferredEdge);
    if (!fits(preferredEdge, position)) {
        const QPoint other = onEdge(opposite(preferredEdge));
        if (fits(opposite(preferredEdge), other))
            position = other;
    }
    // Inside the screen, its top-left corner first when the popover is larger than the screen.
    position.setX(std::max(room.left(), std::min(position.x(), room.right() + 1 - size.width())));
    position.setY(std::max(room.top(), std::min(position.y(), room.bottom() + 1 - size.height())));
    return position;
}

QRect Popover::anchor() const
{
    const QRect view = m_view ? m_view() : QRect();
    if (!view.isEmpty())
        return view;
    // Without a place for the item: where status items stand on most desktops, the top-right
    // corner of the work area of the screen the user is at.
    const QScreen* screen = QGuiApplication::screenAt(m_pointerAtShowing);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(m_pointerAtShowing, QSize(1, 1));
    const QRect work = screen->availableGeometry();
    return QRect(work.right(), work.top() - 1, 1, 1);
}

void Popover::showRelativeToView(ViewBounds view, Edge preferredEdge)
{
    // Where the keyboard was, before the popover takes it: a pasted code goes back there.
    FocusMemory::shared().rememberFocus();
    m_view = std::move(view);
    m_preferredEdge = preferredEdge;
    m_pointerAtShowing = QCursor::pos();
    fitToContent();
    m_window->setPosition(placement(anchor(), preferredEdge, m_window->size()));
    m_hadFocusSinceShowing = false;
    m_selfClosing.reset();
    m_window->create();
    TaskbarHints::keepOffTaskbars(m_window->winId());
    m_window->show();
    m_window->raise();
}

void Popover::performClose(QObject*)
{
    m_window->hide();
}

void Popover::closeItself(QPoint pointer)
{
    m_selfClosing = {pointer, QDeadlineTimer(closingClickMs)};
    performClose(this);
}

bool Popover::closedItselfByPressIn(const QRect& area)
{
    // Only one click closed it: the next one opens it again.
    const auto closing = std::exchange(m_selfClosing, std::nullopt);
    return !isShown() && closing && !closing->recent.hasExpired()
           && area.contains(closing->pointer);
}

void Popover::makeKeyWindow()
{
    m_window->requestActivate();
}

void Popover::applicationFocusChanged(QWindow* focusWindow)
{
    const QPointer<QWindow> previous = std::exchange(m_lastFocusWindow, focusWindow);
    disconnect(m_lastFocusWindowGone);
    if (focusWindow) {
        m_hadFocusSinceShowing = m_hadFocusSinceShowing || isShown();
        // Qt tells of no focus change when the window with the keyboard is destroyed, as the
        // folder panel's are once it has answered; without a window manager nobody else gives
        // the keyboard to the popover then.
        if (focusWindow != m_window.get())
            m_lastFocusWindowGone = connect(focusWindow, &QObject::destroyed, this,
                                            &Popover::takeBackKeyboard, Qt::QueuedConnection);
        return;
    }
    // Another window of ours (the folder panel) may take the focus: that is still the popover's
    // business. Only when the application has lost the keyboard did the user turn away. Qt
    // tells of a loss a moment late: one from before the popover was last shown (closed and
    // opened again at once by two clicks) is no sign of the user.
    if (!m_hadFocusSinceShowing || !isShown() || m_behavior != Behavior::transient)
        return;
    // The folder panel's window went away with the keyboard (its answer came): the keyboard
    // comes back to the popover, which a window manager need not do by itself, rather than the
    // popover closing under the screen that just changed in it.
    if (previous != m_window.get() && (!previous || !previous->isVisible())) {
        takeBackKeyboard();
        return;
    }
    closeItself(QCursor::pos());
}

void Popover::takeBackKeyboard()
{
    if (isShown() && !QGuiApplication::focusWindow())
        m_window->requestActivate();
}

void Popover::watchClicks(bool watch)
{
    m_pressesTaken.clear();
    if (watch) {
        // Before the watcher: a press it reports must find the presses of ours already noted.
        qGuiApp->installEventFilter(this);
        m_outsideClicks->start();
    } else {
        m_outsideClicks->stop();
        qGuiApp->removeEventFilter(this);
    }
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    // Every press the display gives one of our windows, whichever: the windows seen here are
    // the application's own. The display's time tells it apart from every other press.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
        m_pressesTaken.push_back(
            static_cast<quint32>(static_cast<QInputEvent*>(event)->timestamp()));
        if (m_pressesTaken.size() > pressesRemembered)
            m_pressesTaken.pop_front();
    }
    return QObject::eventFilter(watched, event);
}

void Popover::pointerPressed(QPoint globalPosition, quint32 time)
{
    if (!isShown() || m_behavior != Behavior::transient)
        return;
    // The watcher reads the display on a connection of its own, so it may hear of a press
    // before or after the application has handled it. After: the window that took it may be
    // gone already (the folder panel closes on the release of its button), but the press was
    // seen here. Before: that window is still on the screen, where it is looked for below.
    if (std::find(m_pressesTaken.begin(), m_pressesTaken.end(), time) != m_pressesTaken.end())
        return;
    const QPoint position = globalPosition / m_window->devicePixelRatio();
    // The view's click is the view's own business (the tray icon toggles the popover). Asked
    // anew: the tray may have come up, or moved, since the popover opened; and only the view
    // knows where the icon is, since the tray holds the icon's window inside its own.
    if (anchor().contains(position))
        return;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->frameGeometry().contains(position))
            return;
    }
    closeItself(position);
}
