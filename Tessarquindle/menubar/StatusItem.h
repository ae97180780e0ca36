#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <memory>
#include <optional>

class NotificationManager;
class QDBusServiceWatcher;
class QSystemTrayIcon;
class StatusNotifierItem;
class TrayBadgeRenderer;

// The application's one status item, whichever protocol the desktop's panel speaks: our own
// StatusNotifierItem while a watcher with a host is on the session bus (LXQt, Xfce, KDE, GNOME
// with the AppIndicator extension), the XEmbed tray icon otherwise. It moves to the other
// protocol when a watcher comes or goes, without a restart. Either way it carries the badge,
// and where the host draws text, the current code beside it.
class StatusItem : public QObject {
    Q_OBJECT

public:
    enum class Protocol { statusNotifier, xembed };

    StatusItem(NotificationManager& manager, TrayBadgeRenderer& badge, QObject* parent = nullptr);
    ~StatusItem() override;

    Protocol protocol() const { return m_protocol; }
    // The item's place on the screen as far as it is known, in the height of the panel it
    // stands in: the tray icon's own, or a panel's width around the point the host last gave.
    // While the place is unknown (no tray, or no click on a StatusNotifierItem yet), the right
    // end of a panel in the top-right corner; empty without one.
    QRect bounds() const;

    // The icon sizes a StatusNotifierItem host may ask for.
    static constexpr int iconSizes[] = {16, 22, 24, 32, 44, 48};

signals:
    // A click on the item: every one toggles the popover.
    void clicked();
    void protocolChanged(Protocol protocol);

private:
    void chooseProtocol();
    void useStatusNotifier();
    void useXEmbed();
    void showBadge();
    void showCode();
    void activated(QPoint point);
    QRect panelAround(QPoint point) const;
    QRect cornerPanelBounds() const;

    NotificationManager& m_manager;
    TrayBadgeRenderer& m_badge;
    Protocol m_protocol = Protocol::xembed;
    std::unique_ptr<QDBusServiceWatcher> m_watcherWatcher;
    std::unique_ptr<StatusNotifierItem> m_statusNotifier;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    // Where the host said the item was clicked, in the display's pixels.
    std::optional<QPoint> m_activationPoint;
};
