#include "StatusItem.h"

#include "NotificationManager.h"
#include "PanelLocator.h"
#include "StatusNotifierItem.h"
#include "TrayBadgeRenderer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
constexpr int watcherTimeoutMs = 3000;

// Whether a watcher is on the bus and a host shows what it holds.
bool statusNotifierHostPresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()
        || !bus.interface()->isServiceRegistered(watcherService).value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, watcherTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

StatusItem::StatusItem(NotificationManager& manager, TrayBadgeRenderer& badge, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_badge(badge)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // A panel started, ended or restarted while we run: its watcher comes or goes, and its
        // host registers with the watcher a moment after.
        m_watcherWatcher = std::make_unique<QDBusServiceWatcher>(
            watcherService, bus,
            QDBusServiceWatcher::WatchForRegistration
                | QDBusServiceWatcher::WatchForUnregistration);
        connect(m_watcherWatcher.get(), &QDBusServiceWatcher::serviceRegistered, this,
                &StatusItem::chooseProtocol);
        connect(m_watcherWatcher.get(), &QDBusServiceWatcher::serviceUnregistered, this,
                &StatusItem::chooseProtocol);
        for (const char* signal :
             {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            bus.connect(watcherService, watcherPath, watcherService, QString::fromLatin1(signal),
                        this, SLOT(chooseProtocol()));
    }
    connect(&m_badge, &TrayBadgeRenderer::imageChanged, this, &StatusItem::showBadge);
    connect(&m_manager, &NotificationManager::lastOTPChanged, this, &StatusItem::showCode);
    chooseProtocol();
}

StatusItem::~StatusItem()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        for (const char* signal :
             {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            bus.disconnect(watcherService, watcherPath, watcherService, QString::fromLatin1(signal),
                           this, SLOT(chooseProtocol()));
    }
}

void StatusItem::chooseProtocol()
{
    if (statusNotifierHostPresent())
        useStatusNotifier();
    else
        useXEmbed();
}

void StatusItem::useStatusNotifier()
{
    if (!m_statusNotifier) {
        m_statusNotifier = std::make_unique<StatusNotifierItem>(QGuiApplication::applicationName());
        m_statusNotifier->setTitle(QGuiApplication::applicationDisplayName());
        connect(m_statusNotifier.get(), &StatusNotifierItem::activated, this,
                &StatusItem::activated);
        connect(m_statusNotifier.get(), &StatusNotifierItem::secondaryActivated, this,
                &StatusItem::activated);
        showBadge();
        showCode();
    }
    // Also when registered before: a watcher that came anew knows no item yet.
    if (!m_statusNotifier->registerWithWatcher()) {
        m_statusNotifier.reset();
        useXEmbed();
        return;
    }
    m_trayIcon.reset();
    m_activationPoint.reset();
    if (std::exchange(m_protocol, Protocol::statusNotifier) != Protocol::statusNotifier)
        emit protocolChanged(m_protocol);
}

void StatusItem::useXEmbed()
{
    m_statusNotifier.reset();
    m_activationPoint.reset();
    if (!m_trayIcon) {
        // Made only while no host of status notifier items is there: Qt's tray icon would take
        // that protocol itself then, and it asks which one only once, at its first icon.
        m_trayIcon = std::make_unique<QSystemTrayIcon>(m_badge.icon());
        connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // Every click is one action: the second click of a quick pair comes as a
                    // double click, and it closes what the first one opened.
                    if (reason == QSystemTrayIcon::Trigger
                        || reason == QSystemTrayIcon::DoubleClick)
                        emit clicked();
                });
        // Also with no tray yet (the panel starts after us at login): the icon appears as soon
        // as one does.
        m_trayIcon->show();
    }
    if (std::exchange(m_protocol, Protocol::xembed) != Protocol::xembed)
        emit protocolChanged(m_protocol);
}

void StatusItem::showBadge()
{
    const QIcon icon = m_badge.icon();
    if (m_trayIcon)
        m_trayIcon->setIcon(icon);
    if (!m_statusNotifier)
        return;
    QList<QImage> images;
    // Device pixels: the host draws them as they are, whatever this screen's scale.
    for (const int size : iconSizes)
        images << m_badge.image(size);
    const auto& otp = m_manager.lastOTP();
    const QString name = QGuiApplication::applicationDisplayName();
    m_statusNotifier->setIcon(images, otp ? tr("%1, code %2").arg(name, otp->code)
                                          : tr("%1, no code").arg(name));
}

void StatusItem::showCode()
{
    if (!m_statusNotifier)
        return;
    const auto& otp = m_manager.lastOTP();
    const QString name = QGuiApplication::applicationDisplayName();
    if (!otp) {
        m_statusNotifier->setLabel(QString(), QString());
        m_statusNotifier->setToolTip(name, QString());
        return;
    }
    // The guide holds the room of any code of this length: the bar keeps its place when the
    // next code comes.
    m_statusNotifier->setLabel(otp->code, QString(otp->code.size(), u'0'));
    m_statusNotifier->setToolTip(name,
                                 otp->code + u'\n' + QStringLiteral("From ")
                                     + otp->fromPhoneNumber.value_or(QStringLiteral("unknown")));
}

void StatusItem::activated(QPoint point)
{
    m_activationPoint = point;
    emit clicked();
}

QRect StatusItem::panelAround(QPoint point) const
{
    if (const auto panel = PanelLocator::panelWindowAt(point))
        return *panel;
    // A bar drawn inside a screen-sized window (GNOME Shell's) reserves its strip of the
    // screen: the work area leaves it out.
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        return QRect(point, QSize(1, 1));
    const QRect whole = screen->geometry();
    const QRect work = screen->availableGeometry();
    if (point.y() < work.top())
        return QRect(whole.left(), whole.top(), whole.width(), work.top() - whole.top());
    if (point.y() > work.bottom())
        return QRect(whole.left(), work.bottom() + 1, whole.width(),
                     whole.bottom() - work.bottom());
    return QRect(point, QSize(1, 1));
}

QRect StatusItem::cornerPanelBounds() const
{
    // Where status items stand on most desktops: the panel in the top-right corner, if any.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect panel = panelAround(screen->geometry().topRight());
    if (panel.height() <= 1)
        return {};
    return QRect(panel.right(), panel.top(), 1, panel.height());
}

QRect StatusItem::bounds() const
{
    if (m_trayIcon) {
        // The tray tells where the icon is; the popover goes under the whole tray.
        const QRect icon = m_trayIcon->geometry();
        if (icon.isEmpty())
            return cornerPanelBounds();
        const QRect panel = panelAround(icon.center());
        return panel.height() > 1 ? QRect(icon.left(), panel.top(), icon.width(), panel.height())
                                  : icon;
    }
    if (!m_activationPoint)
        return cornerPanelBounds();
    // A host says only where it was clicked: about a panel's thickness of width around that
    // point, as wide as a square item is.
    const QPoint point = *m_activationPoint;
    const QRect panel = panelAround(point);
    if (panel.height() <= 1)
        return panel;
    const bool horizontal = panel.width() >= panel.height();
    const int thickness = horizontal ? panel.height() : panel.width();
    return horizontal ? QRect(point.x() - thickness / 2, panel.top(), thickness, panel.height())
                      : QRect(panel.left(), point.y() - thickness / 2, panel.width(), thickness);
}
