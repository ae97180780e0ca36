/*
 * Exports a tray item on the session bus under the StatusNotifierItem protocol.
 * StatusNotifierItemAdaptor serves the item's properties and clicks from the owner's shown()
 * state, and StatusNotifierMenuAdaptor serves an empty dbusmenu at menuPath. The streaming
 * operators marshal the protocol's structures. registerWithWatcher exports both objects and a
 * per-item bus name, then asks the watcher to list that name, and unregister undoes the bus side.
 * Each setter changes the shown state only when a value differs, then emits the adaptor's matching
 * change signal.
 */
#include "StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QtEndian>

namespace {

// The watcher's well-known name and object path; its interface has the same name as the service.
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
// Limits the blocking registration call, so a missing or stuck watcher holds the caller up at most
// this long.
constexpr int watcherTimeoutMs = 3000;

} // namespace

// The protocol's structures, at namespace scope: QtDBus matches the adaptors' argument types by
// their names as moc writes them.
// An image as the protocol carries it: width, height and ARGB32 pixels in network byte order.
struct SniImage {
    int width = 0;
    int height = 0;
    // Holds width * height * 4 bytes, filled by toSniImage.
    QByteArray pixels;
};
using SniImageList = QList<SniImage>;

// Marshalled as (sa(iiay)ss): icon name, images, title and text, in that order.
struct SniToolTip {
    QString iconName;
    SniImageList images;
    QString title;
    QString text;
};

// The menu's items as com.canonical.dbusmenu lays them out.
struct MenuItem {
    int id = 0;
    QVariantMap properties;
};
// Marshalled as (ia{sv}av): the children are written as an array of variants.
struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    QVariantList children;
};
// One entry of EventGroup's argument: item id, event name, its data and a timestamp.
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

// Declared for QVariant use; registerTypes still has to register them with QtDBus at run time.
Q_DECLARE_METATYPE(SniImage)
Q_DECLARE_METATYPE(SniToolTip)
Q_DECLARE_METATYPE(MenuItem)
Q_DECLARE_METATYPE(MenuLayout)
Q_DECLARE_METATYPE(MenuEvent)

static QDBusArgument& operator<<(QDBusArgument& argument, const SniImage& image)
{
    // The field order defines the wire layout (iiay), and the reading operator must keep the same
    // order.
    argument.beginStructure();
    argument << image.width << image.height << image.pixels;
    argument.endStructure();
    return argument;
}

static const QDBusArgument& operator>>(const QDBusArgument& argument, SniImage& image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.pixels;
    argument.endStructure();
    return argument;
}

static QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.images << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

static const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.images >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

static QDBusArgument& operator<<(QDBusArgument& argument, const MenuItem& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

static const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItem& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

static QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayout& layout)
{
    argument.beginStructure();
    argument << layout.id << layout.properties;
    // beginArray is given the element type, so even an empty child list goes out with the av
    // signature.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const QVariant& child : layout.children)
        argument << QDBusVariant(child);
    argument.endArray();
    argument.endStructure();
    return argument;
}

static const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayout& layout)
{
    argument.beginStructure();
    argument >> layout.id >> layout.properties;
    // Reads variants until the array ends, unwrapping each one into a plain QVariant.
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        layout.children << child.variant();
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

static QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

static const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

namespace {

void registerTypes()
{
    // The function-local static runs the registrations once, on the first call, however many items
    // are created.
    static const bool registered = [] {
        qDBusRegisterMetaType<SniImage>();
        qDBusRegisterMetaType<SniImageList>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<MenuItem>();
        // The list types are registered as well, since the menu adaptor passes QList<MenuItem> and
        // QList<MenuEvent> whole.
        qDBusRegisterMetaType<QList<MenuItem>>();
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<QList<MenuEvent>>();
        return true;
    }();
    Q_UNUSED(registered);
}

SniImage toSniImage(const QImage& image)
{
    // Converting to ARGB32 first gives one quint32 per pixel whatever the source format; a 16x16
    // icon becomes 1024 bytes.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    SniImage converted{argb.width(), argb.height(), QByteArray()};
    // The size is computed in qsizetype so that large dimensions don't overflow int.
    converted.pixels.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<uchar*>(converted.pixels.data());
    for (int y = 0; y < argb.height(); ++y) {
        // Each pixel is written big-endian, so 0xFF102030 goes out as the bytes FF 10 20 30 on any
        // host.
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, out += 4)
            qToBigEndian<quint32>(line[x], out);
    }
    return converted;
}

} // namespace

// The item's interface as hosts read it. The menu-less item of an application that acts on a
// click itself: ItemIsMenu false, and an empty menu at the path it names (GNOME's extension
// shows no item without one, and a panel that looks the path up finds it there).
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(SniImageList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString IconAccessibleDesc READ iconAccessibleDesc)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(SniImageList OverlayIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(SniImageList AttentionIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(QString AttentionAccessibleDesc READ empty)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)

public:
    // The adaptor is a child of the item and reads everything through m_item->shown(), keeping no
    // state of its own.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item)
        : QDBusAbstractAdaptor(item)
        , m_item(item)
    {
    }

    // Category, Status and WindowId are fixed; Id, Title, the icon, the tool tip and the label
    // come from the shown state.
    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return shown().id; }
    QString title() const { return shown().title; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Every icon comes as pixels; the path is there because hosts ask for it.
    QString iconThemePath() const { return QString(); }
    // Points hosts at the empty menu object that registerWithWatcher exports at menuPath.
    QDBusObjectPath menu() const
    {
        return QDBusObjectPath(QString::fromLatin1(StatusNotifierItem::menuPath));
    }
    bool itemIsMenu() const { return false; }
    QString empty() const { return QString(); }
    SniImageList iconPixmap() const
    {
        SniImageList images;
        for (const QImage& image : shown().icon)
            images << toSniImage(image);
        return images;
    }
    // The overlay and attention pixmaps are always empty lists.
    SniImageList noImages() const { return {}; }
    QString iconAccessibleDesc() const { return shown().accessibleDescription; }
    SniToolTip toolTip() const
    {
        // The tool tip carries no icon, only a title and text.
        return {QString(), SniImageList(), shown().toolTipTitle, shown().toolTipText};
    }
    QString label() const { return shown().label; }
    QString labelGuide() const { return shown().labelGuide; }

public slots:
    // A QDBusMessage as the last parameter gives the slot the incoming call, which
    // answerActivation needs for the caller's name and for a reply; activated is emitted first.
    void Activate(int x, int y, const QDBusMessage& message)
    {
        emit m_item->activated(QPoint(x, y));
        answerActivation(message);
    }
    void SecondaryActivate(int x, int y) { emit m_item->secondaryActivated(QPoint(x, y)); }
    // The item has no menu of its own to show, and acts on primary clicks only.
    void ContextMenu(int, int) {}
    // The popover takes the keyboard by itself.
    void ProvideXdgActivationToken(const QString&) {}
    // Scroll events are accepted and ignored.
    void Scroll(int, const QString&) {}

signals:
    // Change notices named as the protocol names them; hosts read the matching properties again
    // when they arrive.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    const StatusNotifierItem::Shown& shown() const { return m_item->shown(); }

    // GNOME Shell's AppIndicator extension sends Activate only for a double click once an item
    // has answered one (single clicks then wait for a menu, and this item has none); before
    // that it counts the press and the release of one click as two. Answered as cancelled, which
    // it passes over without a word, the activation leaves it counting that way: every single
    // click comes as one Activate. Every other host gets the plain answer.
    static void answerActivation(const QDBusMessage& message)
    {
        // Only a caller whose bus name is the current owner of org.gnome.Shell gets the error; any
        // other caller, or a bus without an interface, gets the empty reply QtDBus sends by
        // itself.
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.interface()
            || bus.interface()->serviceOwner(QStringLiteral("org.gnome.Shell")).value()
                   != message.service())
            return;
        // setDelayedReply stops QtDBus from sending its own reply after the slot returns, so the
        // error is the only answer.
        message.setDelayedReply(true);
        // GIO's own name for its "operation was cancelled" error (G_IO_ERROR_CANCELLED).
        bus.send(message.createErrorReply(
            QStringLiteral("org.gtk.GDBus.UnmappedGError.Quark._g_2dio_2derror_2dquark.Code19"),
            QStringLiteral("Operation was cancelled")));
    }

    StatusNotifierItem* m_item;
};

// An empty com.canonical.dbusmenu: a root with no entries, which never changes.
class StatusNotifierMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit StatusNotifierMenuAdaptor(QObject* parent)
        : QDBusAbstractAdaptor(parent)
    {
    }

    // Fixed values read by hosts; since the menu never changes, none of them does either.
    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    // Ignores the parent id, depth and property names and always returns the bare root (id 0,
    // children displayed as a submenu) with the fixed revision.
    uint GetLayout(int, int, const QStringList&, MenuLayout& layout)
    {
        layout =
            MenuLayout{0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}, {}};
        return revision;
    }
    // Only id 0 is known: ids {0, 5} give one entry, for the root, and {5} gives none.
    QList<MenuItem> GetGroupProperties(const QList<int>& ids, const QStringList&)
    {
        QList<MenuItem> items;
        if (ids.contains(0))
            items << MenuItem{0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}};
        return items;
    }
    // Any property of any id reads as an empty string.
    QDBusVariant GetProperty(int, const QString&) { return QDBusVariant(QVariant(QString())); }
    void Event(int, const QString&, const QDBusVariant&, uint) {}
    QList<int> EventGroup(const QList<MenuEvent>&) { return {}; }
    // Returns false: nothing needs updating before the menu is shown.
    bool AboutToShow(int) { return false; }
    QList<int> AboutToShowGroup(const QList<int>&, QList<int>& idErrors)
    {
        // No id is reported in error, and no item needs an update.
        idErrors.clear();
        return {};
    }

signals:
    void ItemsPropertiesUpdated(const QList<MenuItem>& updated, const QList<MenuItem>& removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // The layout never changes, so a host holding revision 1 already has the current one.
    static constexpr uint revision = 1;
};

StatusNotifierItem::StatusNotifierItem(const QString& id, QObject* parent)
    : QObject(parent)
{
    // Types are registered before any adaptor exists; the menu adaptor sits on its own child
    // object because it is exported at a separate path.
    registerTypes();
    m_shown.id = id;
    m_item = new StatusNotifierItemAdaptor(this);
    m_menuObject = new QObject(this);
    new StatusNotifierMenuAdaptor(m_menuObject);
}

StatusNotifierItem::~StatusNotifierItem()
{
    unregister();
}

bool StatusNotifierItem::registerWithWatcher()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The objects and the name are registered once; later calls go straight to the watcher
    // request.
    if (!m_registered) {
        // One name per item of the process, as the protocol names them.
        static int instance = 0;
        // The counter is shared by every item in the process: with pid 4242, the first item gets
        // org.kde.StatusNotifierItem-4242-1 and the next gets -2, even after the first
        // unregisters.
        m_serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(++instance);
        if (!bus.registerObject(QString::fromLatin1(itemPath), this,
                                QDBusConnection::ExportAdaptors)
            || !bus.registerObject(QString::fromLatin1(menuPath), m_menuObject,
                                   QDBusConnection::ExportAdaptors)
            || !bus.registerService(m_serviceName)) {
            // A failure at any step undoes all of them, so a partial registration does not stay on
            // the bus.
            unregister();
            return false;
        }
        m_registered = true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, watcherPath, watcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // Blocks for up to watcherTimeoutMs; an error reply or a timeout returns false, while the
    // objects and the name stay registered.
    const QDBusMessage reply = bus.call(call, QDBus::Block, watcherTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void StatusNotifierItem::unregister()
{
    // Runs whether or not registration succeeded. It drops the name if one was set and both object
    // paths, and clears the state, so the next registerWithWatcher registers again under a new
    // name.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (!m_serviceName.isEmpty())
        bus.unregisterService(m_serviceName);
    bus.unregisterObject(QString::fromLatin1(itemPath));
    bus.unregisterObject(QString::fromLatin1(menuPath));
    m_serviceName.clear();
    m_registered = false;
}

void StatusNotifierItem::setIcon(const QList<QImage>& images, const QString& accessibleDescription)
{
    // An equal icon and description emit nothing, so repeated calls send hosts no change notice.
    if (images == m_shown.icon && accessibleDescription == m_shown.accessibleDescription)
        return;
    m_shown.icon = images;
    // Hosts read the description with the icon.
    m_shown.accessibleDescription = accessibleDescription;
    emit m_item->NewIcon();
}

void StatusNotifierItem::setTitle(const QString& title)
{
    if (title == m_shown.title)
        return;
    m_shown.title = title;
    emit m_item->NewTitle();
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& text)
{
    if (title == m_shown.toolTipTitle && text == m_shown.toolTipText)
        return;
    m_shown.toolTipTitle = title;
    m_shown.toolTipText = text;
    emit m_item->NewToolTip();
}

void StatusNotifierItem::setLabel(const QString& label, const QString& guide)
{
    if (label == m_shown.label && guide == m_shown.labelGuide)
        return;
    m_shown.label = label;
    m_shown.labelGuide = guide;
    // Unlike the other change signals, this one carries the new values.
    emit m_item->XAyatanaNewLabel(label, guide);
}

#include "StatusNotifierItem.moc"
