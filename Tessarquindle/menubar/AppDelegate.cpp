#include "AppDelegate.h"

#include "DBFileAccessManager.h"
#include "DatabaseAccess.h"
#include "HeapTrim.h"
#include "NotificationManager.h"
#include "Popover.h"
#include "TrayBadgeRenderer.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSystemTrayIcon>
#include <QTimer>

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
    , m_notificationManager(std::make_unique<NotificationManager>())
    , m_heapTrim(std::make_unique<HeapTrim>(*m_notificationManager))
{
}

AppDelegate::~AppDelegate()
{
    // Views made by the engine go before it; the manager they show outlives them all.
    m_trayIconStatusItem.reset();
    m_popover.reset();
    m_badge.reset();
    m_databaseAccess.reset();
    m_engine.reset();
}

void AppDelegate::applicationDidFinishLaunching()
{
    setupStatusItem();
    QTimer::singleShot(openingDelayMs, this, [this] {
        // A click on the icon, as the user would make it.
        if (m_trayIconStatusItem)
            menuButtonActionWithSender(this);
    });
}

void AppDelegate::setupStatusItem()
{
    m_engine = std::make_unique<QQmlEngine>();

    // The badge: drawn offscreen into the tray icon's image, and again only when it changes.
    m_badge = std::make_unique<TrayBadgeRenderer>(*m_notificationManager, *m_engine);

    // The popover, with its content built once for the life of the process: every opening
    // shows the same view, with the state it had when the popover last closed.
    m_popover = std::make_unique<Popover>();
    QQmlComponent mainView(m_engine.get(),
                           QUrl(QStringLiteral("qrc:/qt/qml/Tessarquindle/MenuBarMainView.qml")));
    m_databaseAccess = std::make_unique<DatabaseAccess>(DBFileAccessManager::shared());
    // (Qt 6.4 crashes when asked to create from a component that failed to load.)
    std::unique_ptr<QObject> created(
        mainView.isReady() ? mainView.createWithInitialProperties(
            {{QStringLiteral("notificationManager"),
              QVariant::fromValue(m_notificationManager.get())},
             {QStringLiteral("databaseAccess"), QVariant::fromValue(m_databaseAccess.get())}})
                           : nullptr);
    if (auto* item = qobject_cast<QQuickItem*>(created.get())) {
        created.release();
        m_popover->setContent(std::unique_ptr<QQuickItem>(item));
    } else {
        qWarning("MenuBarMainView: %s", qPrintable(mainView.errorString()));
    }

    // The status item: the tray icon with the badge's image.
    m_trayIconStatusItem = std::make_unique<QSystemTrayIcon>(m_badge->icon());
    connect(m_badge.get(), &TrayBadgeRenderer::imageChanged, m_trayIconStatusItem.get(),
            [this] { m_trayIconStatusItem->setIcon(m_badge->icon()); });
    connect(m_trayIconStatusItem.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Every click is one action: the second click of a quick pair comes as a
                // double click, and it closes what the first one opened.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    menuButtonActionWithSender(m_trayIconStatusItem.get());
            });
    // Also with no tray yet (the panel starts after us at login): the icon appears as soon as
    // one does.
    m_trayIconStatusItem->show();
}

void AppDelegate::menuButtonActionWithSender(QObject* sender)
{
    if (!m_popover)
        return;
    if (m_popover->isShown()) {
        m_popover->performClose(sender);
        return;
    }
    if (!m_trayIconStatusItem)
        return;
    m_popover->setBehavior(Popover::Behavior::transient);
    // Below the icon where the tray tells where it is, otherwise at the pointer.
    m_popover->showRelativeToView([icon = m_trayIconStatusItem.get()] { return icon->geometry(); },
                                  Popover::Edge::minY);
    m_isStatusItemHighlighted = true;
    m_popover->makeKeyWindow();
}
