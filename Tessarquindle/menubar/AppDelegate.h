#pragma once

#include <QObject>
#include <memory>

class DatabaseAccess;
class HeapTrim;
class NotificationManager;
class Popover;
class QQmlEngine;
class StatusItem;
class TrayBadgeRenderer;

// The application's delegate: owns the one NotificationManager, the status item that carries
// the code badge and the popover with the main view, builds them once launching has finished,
// opens the popover by itself shortly after and on every click of the status item.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // The badge and the popover are views of the Tessarquindle QML module, linked in statically.
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Called once the event loop runs.
    void applicationDidFinishLaunching();
    void setupStatusItem();
    void menuButtonActionWithSender(QObject* sender);
    // Opens the popover as a click on the tray icon does; an open one only takes the keyboard.
    void openPopover();

    NotificationManager& notificationManager() const { return *m_notificationManager; }
    StatusItem* trayIconStatusItem() const { return m_trayIconStatusItem.get(); }
    Popover* popover() const { return m_popover.get(); }
    // Set at every opening of the popover and never cleared. A status item has no highlighted
    // state to show, so this is all there is of it.
    bool isStatusItemHighlighted() const { return m_isStatusItemHighlighted; }

    // Between launching and the opening click.
    static constexpr int openingDelayMs = 300;

private:
    void statusItemClicked();

    std::unique_ptr<NotificationManager> m_notificationManager;
    std::unique_ptr<HeapTrim> m_heapTrim;
    std::unique_ptr<StatusItem> m_trayIconStatusItem;
    std::unique_ptr<Popover> m_popover;

    std::unique_ptr<QQmlEngine> m_engine;
    // The shared folder access as the popover's views ask for it.
    std::unique_ptr<DatabaseAccess> m_databaseAccess;
    std::unique_ptr<TrayBadgeRenderer> m_badge;
    bool m_isStatusItemHighlighted = false;
};
