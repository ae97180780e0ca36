#include "AppDelegate.h"

#include "DBFileAccessManager.h"
#include "DatabaseAccess.h"
#include "HeapTrim.h"
#include "NotificationManager.h"
#include "Popover.h"
#include "StatusItem.h"
#include "TrayBadgeRenderer.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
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
    // "Yes, exit" asks the engine to quit; the application ends once the dialog's handler has
    // returned.
    connect(m_engine.get(), &QQmlEngine::quit, QCoreApplication::instance(),
            &QCoreApplication::quit, Qt::QueuedConnection);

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

    // The status item with the badge, in whichever protocol the desktop's panel speaks.
    m_trayIconStatusItem = std::make_unique<StatusItem>(*m_notificationManager, *m_badge);
    connect(m_trayIconStatusItem.get(), &StatusItem::clicked, this,
            &AppDelegate::statusItemClicked);
}

void AppDelegate::statusItemClicked()
{
    // The press of this very click may have closed the popover already, before the item
    // reported the click: then the click is done.
    if (m_popover && m_popover->closedItselfByPressIn(m_trayIconStatusItem->bounds()))
        return;
    menuButtonActionWithSender(m_trayIconStatusItem.get());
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
    // Below the item's panel where the item's place is known, otherwise where status items are.
    m_popover->showRelativeToView([item = m_trayIconStatusItem.get()] { return item->bounds(); },
                                  Popover::Edge::minY);
    m_isStatusItemHighlighted = true;
    m_popover->makeKeyWindow();
}

void AppDelegate::openPopover()
{
    if (m_popover && m_popover->isShown()) {
        m_popover->makeKeyWindow();
        return;
    }
    menuButtonActionWithSender(m_trayIconStatusItem.get());
}
