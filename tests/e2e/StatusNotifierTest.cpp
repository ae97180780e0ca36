#include "Bookmark.h"
#include "ChatDatabase.h"
#include "E2eSupport.h"
#include "UserDefaults.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// The status item on a panel that hosts status notifier items (LXQt's, in a session bus of the
// desktop's own), as the panel and a person meet it: the item's properties as the panel reads
// them, the code as the item's text while it is current, the popover flush under the panel
// below the item, and every single click on the item opening or closing it.

namespace {

const QString code = QStringLiteral("735102");
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// The item as a host sees it over the bus, and how often it said that its text changed.
class ItemOnBus : public QObject {
    Q_OBJECT

public:
    explicit ItemOnBus(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("probe")))
    {
    }
    ~ItemOnBus() override { QDBusConnection::disconnectFromBus(QStringLiteral("probe")); }

    // The item the watcher holds ("service/path" as the watcher lists it), once there is one.
    bool waitForItem()
    {
        return waitUntil(
            [this] {
                const QStringList items =
                    get(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                        QStringLiteral("RegisteredStatusNotifierItems"))
                        .toStringList();
                if (items.isEmpty())
                    return false;
                const qsizetype slash = items.first().indexOf(u'/');
                m_service = items.first().left(slash);
                m_path =
                    slash < 0 ? QStringLiteral("/StatusNotifierItem") : items.first().mid(slash);
                m_bus.connect(m_service, m_path, itemInterface, QStringLiteral("XAyatanaNewLabel"),
                              this, SLOT(labelChanged(QString, QString)));
                return true;
            },
            10000);
    }

    QVariant property(const QString& name) { return get(m_service, m_path, itemInterface, name); }
    QString text(const QString& name) { return property(name).toString(); }

    // The widths and heights of the icon's images.
    QList<QSize> iconSizes()
    {
        return readImages(property(QStringLiteral("IconPixmap")).value<QDBusArgument>());
    }

    // The tooltip's title and text.
    std::pair<QString, QString> toolTip()
    {
        const auto argument = property(QStringLiteral("ToolTip")).value<QDBusArgument>();
        QString iconName, title, text;
        argument.beginStructure();
        argument >> iconName;
        readImages(argument);
        argument >> title >> text;
        argument.endStructure();
        return {title, text};
    }

    // Whether the object at the item's menu path answers as a menu.
    bool menuAnswers()
    {
        const auto path = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        QDBusMessage layout = QDBusMessage::createMethodCall(
            m_service, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
        layout << 0 << -1 << QStringList();
        return !path.isEmpty() && m_bus.call(layout).type() == QDBusMessage::ReplyMessage;
    }

    int labelChanges() const { return m_labelChanges; }

private slots:
    void labelChanged(const QString&, const QString&) { ++m_labelChanges; }

private:
    // The sizes of a list of images as the protocol carries them (a(iiay)), read off `argument`.
    static QList<QSize> readImages(const QDBusArgument& argument)
    {
        QList<QSize> sizes;
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            argument.beginStructure();
            argument >> width >> height >> pixels;
            argument.endStructure();
            if (pixels.size() == qsizetype(width) * height * 4)
                sizes << QSize(width, height);
        }
        argument.endArray();
        return sizes;
    }

    QVariant get(const QString& service, const QString& path, const QString& interface,
                 const QString& name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << interface << name;
        const QDBusMessage reply = m_bus.call(get);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    int m_labelChanges = 0;
};

class StatusNotifierTest : public ApplicationOnDesktop {
protected:
    // Where the item stands on the panel: the pixels that changed when it came.
    std::optional<QRect> waitForItemOnPanel(const QRect& panel, const QImage& empty)
    {
        std::optional<QRect> item;
        waitUntil(
            [&] {
                const QImage now = desktop.screenshot().copy(panel);
                QRect changed;
                for (int y = 0; y < now.height(); ++y) {
                    for (int x = 0; x < now.width(); ++x) {
                        if (now.pixel(x, y) != empty.pixel(x, y))
                            changed |= QRect(x, y, 1, 1);
                    }
                }
                if (changed.width() >= 8)
                    item = changed.translated(panel.topLeft());
                return item.has_value();
            },
            10000);
        return item;
    }

    // LXQt's panel, then the application, whose item the panel's watcher now holds.
    void startOnPanel()
    {
        ASSERT_TRUE(desktop.startStatusNotifierHost()) << desktop.error().toStdString();
        panel = *desktop.panelGeometry();
        emptyPanel = desktop.screenshot().copy(panel);
        onBus = std::make_unique<ItemOnBus>(desktop.busAddress());
        app.start(desktop);
        ASSERT_TRUE(onBus->waitForItem())
            << "no item registered with the watcher" << applicationErrors();
    }

    // The panel's place, its pixels before the item came, and the item as the panel sees it.
    QRect panel;
    QImage emptyPanel;
    std::unique_ptr<ItemOnBus> onBus;

    // The popover's place when it opens from a click at `point` on a panel at the top: flush
    // under the panel, centred on the point as far as the screen allows.
    static QPoint expectedPlace(QPoint point, const QRect& panel)
    {
        const int left = std::clamp(point.x() - popoverWidth / 2, 0, Desktop::width - popoverWidth);
        return QPoint(left, panel.bottom() + 1);
    }
};

TEST_P(StatusNotifierTest,
       theItemShowsTheBadgeAndTheCodeAsTextAndEveryClickTogglesThePopoverUnderIt)
{
    // Messages' database, and the folder granted before: the watcher starts with the popover.
    ChatDatabase messages(home.filePath(QStringLiteral("Library/Messages/chat.db")));
    messages.insertSms(QStringLiteral("Your code is 111111"), 3600);
    const QUrl folder = QUrl::fromLocalFile(home.filePath(QStringLiteral("Library/Messages")));
    UserDefaults(app.settingsFile())
        .setValue(QStringLiteral("bd_") + folder.toString(), Bookmark::make(folder)->data());

    ASSERT_NO_FATAL_FAILURE(startOnPanel());

    // What every host reads.
    EXPECT_EQ(onBus->text(QStringLiteral("Id")), QStringLiteral("Tessarquindle"));
    EXPECT_EQ(onBus->text(QStringLiteral("Title")), QStringLiteral("Tessarquindle"));
    EXPECT_EQ(onBus->text(QStringLiteral("Category")), QStringLiteral("ApplicationStatus"));
    EXPECT_EQ(onBus->text(QStringLiteral("Status")), QStringLiteral("Active"));
    EXPECT_FALSE(onBus->property(QStringLiteral("ItemIsMenu")).toBool());
    EXPECT_TRUE(onBus->property(QStringLiteral("IconThemePath")).isValid());
    EXPECT_FALSE(onBus->text(QStringLiteral("IconAccessibleDesc")).isEmpty());
    EXPECT_TRUE(onBus->menuAnswers()) << "the item names a menu that is not there";
    QList<int> widths;
    for (const QSize& size : onBus->iconSizes())
        widths << size.width();
    EXPECT_EQ(widths, QList<int>({16, 22, 24, 32, 44, 48}));
    EXPECT_EQ(onBus->toolTip().first, QStringLiteral("Tessarquindle"));
    EXPECT_EQ(onBus->text(QStringLiteral("XAyatanaLabel")), QString());

    // The popover opens by itself before anyone clicked the item: under the panel, in the
    // top-right corner where status items stand.
    const auto opened = waitForPopover(true);
    screenshot(QStringLiteral("01-opened-by-itself"));
    ASSERT_TRUE(opened) << "the popover did not open by itself" << applicationErrors();
    EXPECT_EQ(opened->geometry.topLeft(),
              QPoint(Desktop::width - popoverWidth, panel.bottom() + 1));

    // Every single click on the item toggles the popover; it opens below the onBus->
    const auto onPanel = waitForItemOnPanel(panel, emptyPanel);
    ASSERT_TRUE(onPanel) << "the item is not on the panel" << applicationErrors();
    const QPoint click = onPanel->center();
    desktop.click(click);
    EXPECT_FALSE(waitForPopover(false)) << "a click on the item did not close the popover";
    for (const bool shown : {true, false, true}) {
        desktop.click(click);
        const auto popover = waitForPopover(shown);
        EXPECT_EQ(popover.has_value(), shown)
            << "a click on the item did not " << (shown ? "open" : "close") << " the popover";
        if (popover) {
            EXPECT_EQ(popover->geometry.topLeft(), expectedPlace(click, panel));
        }
    }
    screenshot(QStringLiteral("02-opened-by-the-item"));

    // A code arrives: it is the item's text, and the tooltip's, while it is current.
    messages.insertSms(QStringLiteral("Your verification code is ") + code, 6);
    EXPECT_TRUE(
        waitUntil([&] { return onBus->text(QStringLiteral("XAyatanaLabel")) == code; }, 6000))
        << "the label is \"" << onBus->text(QStringLiteral("XAyatanaLabel")).toStdString() << "\""
        << applicationErrors();
    EXPECT_EQ(onBus->text(QStringLiteral("XAyatanaLabelGuide")).size(), code.size());
    EXPECT_TRUE(onBus->toolTip().second.startsWith(code + u'\n'));
    screenshot(QStringLiteral("03-code"));

    // Its window passes: the text goes, and the label changed exactly twice.
    EXPECT_TRUE(
        waitUntil([&] { return onBus->text(QStringLiteral("XAyatanaLabel")).isEmpty(); }, 20000))
        << "the code stayed the item's text";
    EXPECT_TRUE(onBus->toolTip().second.isEmpty());
    // (A signal may still wait in the queue behind the replies read so far.)
    waitUntil([&] { return onBus->labelChanges() >= 2; }, 2000);
    EXPECT_EQ(onBus->labelChanges(), 2) << "the label was announced without a change";
    screenshot(QStringLiteral("04-code-gone"));
    EXPECT_TRUE(app.isRunning());
}

TEST_P(StatusNotifierTest, aCodeThatCameWhileItWasClosedMakesThePopoverTallerStillUnderTheItem)
{
    // The popover grows by the code's card while it is closed, and takes its new height only
    // once shown: it stays under the panel, clear of the item, which still closes it.
    ChatDatabase messages(messagesFolder() + QStringLiteral("/chat.db"));
    grantMessagesFolder();
    ASSERT_NO_FATAL_FAILURE(startOnPanel());
    const auto opened = waitForPopover(true);
    ASSERT_TRUE(opened) << "the popover did not open by itself" << applicationErrors();
    const auto onPanel = waitForItemOnPanel(panel, emptyPanel);
    ASSERT_TRUE(onPanel) << "the item is not on the panel" << applicationErrors();
    const QPoint click = onPanel->center();
    desktop.click(click);
    ASSERT_FALSE(waitForPopover(false)) << "a click on the item did not close the popover";

    messages.insertSms(QStringLiteral("Your verification code is ") + code, 6);
    ASSERT_TRUE(
        waitUntil([&] { return onBus->text(QStringLiteral("XAyatanaLabel")) == code; }, 6000))
        << "the code did not come" << applicationErrors();
    desktop.click(click);
    const auto reopened = waitForPopover(true);
    ASSERT_TRUE(reopened) << "a click on the item did not open the popover";
    // (Its height follows the content a moment after it shows.)
    waitUntil(
        [&] {
            return desktop.visibleWindow(popoverName)->geometry.height()
                   > opened->geometry.height();
        },
        2000);
    screenshot(QStringLiteral("01-opened-with-the-code"));
    const auto taller = desktop.visibleWindow(popoverName);
    ASSERT_TRUE(taller);
    EXPECT_GT(taller->geometry.height(), opened->geometry.height());
    EXPECT_EQ(taller->geometry.topLeft(), expectedPlace(click, panel));
    desktop.click(click);
    EXPECT_FALSE(waitForPopover(false)) << "a click on the item did not close the popover";
    EXPECT_TRUE(app.isRunning());
}

TEST_P(StatusNotifierTest, movesBetweenThePanelAndTheXEmbedTrayAsThePanelComesAndGoes)
{
    ASSERT_TRUE(desktop.startSessionBus()) << desktop.error().toStdString();
    ASSERT_TRUE(desktop.startTray()) << desktop.error().toStdString();
    app.start(desktop);
    ASSERT_TRUE(waitForIconInTray()) << "no icon in the X tray" << applicationErrors();

    // The panel comes: the item goes there, and leaves the X tray.
    ASSERT_TRUE(desktop.startStatusNotifierHost()) << desktop.error().toStdString();
    ItemOnBus item(desktop.busAddress());
    EXPECT_TRUE(item.waitForItem()) << "no item registered with the watcher" << applicationErrors();
    EXPECT_TRUE(
        waitUntil([&] { return desktop.trayGeometry().value_or(QRect()).width() < 16; }, 10000))
        << "the icon stayed in the X tray";
    screenshot(QStringLiteral("01-on-the-panel"));

    // The panel goes: back to the X tray.
    desktop.stopStatusNotifierHost();
    const auto tray = waitForIconInTray();
    screenshot(QStringLiteral("02-back-in-the-tray"));
    EXPECT_TRUE(tray) << "the icon did not come back to the X tray" << applicationErrors();
    EXPECT_TRUE(app.isRunning());
}

INSTANTIATE_WITH_AND_WITHOUT_WINDOW_MANAGER(StatusNotifierTest);

} // namespace

#include "StatusNotifierTest.moc"
