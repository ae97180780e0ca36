#include "StatusNotifierItem.h"
#include "WaitUntil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

// The item on a session bus of the test's own, with a watcher that takes it and a host that
// listens to what it announces: it registers under its own name, announces a change of what it
// shows only when there is one, and reports a click with the host's point.

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The watcher's one method an item calls, recording who registered. It answers on a thread of
// its own, as a watcher in another process would, while the item waits for it.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")

public:
    QStringList registered() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_registered;
    }

public slots:
    void RegisterStatusNotifierItem(const QString& service)
    {
        const QMutexLocker lock(&m_mutex);
        m_registered << service;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_registered;
};

// A host: counts the item's announcements.
class Host : public QObject {
    Q_OBJECT

public:
    int icons = 0;
    int toolTips = 0;
    int labels = 0;

public slots:
    void newIcon() { ++icons; }
    void newToolTip() { ++toolTips; }
    void newLabel(const QString&, const QString&) { ++labels; }
};

class StatusNotifierItemTest : public testing::Test {
protected:
    // One bus for the process: the application's session bus is fixed at its first use.
    static void SetUpTestSuite()
    {
        daemon = new QProcess;
        daemon->start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (daemon->waitForReadyRead(10000))
            address = QString::fromUtf8(daemon->readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    static void TearDownTestSuite()
    {
        daemon->kill();
        daemon->waitForFinished();
        delete daemon;
    }

    void SetUp() override
    {
        ASSERT_FALSE(address.isEmpty()) << "no dbus-daemon";
        m_watcherBus = QDBusConnection::connectToBus(address, QStringLiteral("watcher"));
        m_watcherThread.start();
        watcher.moveToThread(&m_watcherThread);
        ASSERT_TRUE(m_watcherBus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                                QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_watcherBus.registerService(watcherService));
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
        m_watcherThread.quit();
        m_watcherThread.wait();
    }

    void listen(const QString& service)
    {
        for (const auto& [signal, slot] :
             {std::pair("NewIcon", SLOT(newIcon())), std::pair("NewToolTip", SLOT(newToolTip())),
              std::pair("XAyatanaNewLabel", SLOT(newLabel(QString, QString)))})
            m_watcherBus.connect(service, QString::fromLatin1(StatusNotifierItem::itemPath),
                                 QStringLiteral("org.kde.StatusNotifierItem"),
                                 QString::fromLatin1(signal), &host, slot);
    }

    QDBusMessage call(const QString& service, const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            service, QString::fromLatin1(StatusNotifierItem::itemPath),
            QStringLiteral("org.kde.StatusNotifierItem"), method);
        message.setArguments(arguments);
        // The item answers on this thread: it must go on while the call waits.
        return m_watcherBus.call(message, QDBus::BlockWithGui);
    }

    static inline QProcess* daemon = nullptr;
    static inline QString address;
    Watcher watcher;
    Host host;

private:
    QThread m_watcherThread;
    QDBusConnection m_watcherBus{QString()};
};

QImage filled(int size, QRgb colour)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST_F(StatusNotifierItemTest, announcesWhatItShowsOnlyWhenItChanges)
{
    StatusNotifierItem item(QStringLiteral("Tessarquindle"));
    ASSERT_TRUE(item.registerWithWatcher());
    EXPECT_EQ(watcher.registered(), QStringList{item.serviceName()});
    listen(item.serviceName());

    // Each change twice over: the second time is no change.
    for (int round = 0; round < 2; ++round) {
        item.setIcon({filled(16, 0xff000000), filled(22, 0xff000000)}, QStringLiteral("no code"));
        item.setToolTip(QStringLiteral("Tessarquindle"), QString());
        item.setLabel(QStringLiteral("482913"), QStringLiteral("000000"));
    }
    item.setIcon({filled(16, 0xffffffff), filled(22, 0xff000000)}, QStringLiteral("no code"));
    item.setLabel(QString(), QString());
    // The host has heard all there was once the item answers a call after them.
    call(item.serviceName(), QStringLiteral("Scroll"), {0, QStringLiteral("vertical")});
    waitUntil([&] { return host.icons >= 2 && host.labels >= 2; }, 2000);
    EXPECT_EQ(host.icons, 2);
    EXPECT_EQ(host.toolTips, 1);
    EXPECT_EQ(host.labels, 2);
    EXPECT_EQ(item.shown().label, QString());
    EXPECT_EQ(item.shown().icon.size(), 2);
}

TEST_F(StatusNotifierItemTest, reportsEachClickWithTheHostsPointAndAnswersIt)
{
    StatusNotifierItem item(QStringLiteral("Tessarquindle"));
    ASSERT_TRUE(item.registerWithWatcher());
    QSignalSpy activated(&item, &StatusNotifierItem::activated);
    QSignalSpy secondary(&item, &StatusNotifierItem::secondaryActivated);

    const QDBusMessage reply = call(item.serviceName(), QStringLiteral("Activate"), {120, 16});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    call(item.serviceName(), QStringLiteral("SecondaryActivate"), {130, 12});
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.first().first().toPoint(), QPoint(120, 16));
    ASSERT_EQ(secondary.size(), 1);
    EXPECT_EQ(secondary.first().first().toPoint(), QPoint(130, 12));

    // Taken off the bus, it answers no more.
    const QString service = item.serviceName();
    item.unregister();
    EXPECT_EQ(call(service, QStringLiteral("Activate"), {1, 1}).type(), QDBusMessage::ErrorMessage);
}

} // namespace

#include "StatusNotifierItemTest.moc"
