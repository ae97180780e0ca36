/*
 * Decides whether an item may be used by combining grants stored as bookmarks in the grant store
 * with the file system's own read and write checks on the item's path. access() computes a fresh
 * SandboxAccessRecord and then does one of three things: runs the completion at once through
 * proceed(), fails at once, or packs a Request and asks the user on the application's thread. The
 * panel's answer may store a new bookmark; the record is then computed again before proceeding.
 * HeldAccess shares m_heldAccess with the broker, adding its path on open and removing it on
 * close.
 */
#include "SandboxAccessBroker.h"

#include "Bookmark.h"
#include "BundleInfo.h"
#include "Log.h"
#include "SandboxAccessPanel.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The folder above `path`: "/a/b" gives "/a", while "/a" (slash at 0) and a path without any slash
// (-1) both give "/".
QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Expects an already normalised URL, so that one item always maps to one key; fully encoded, a
// space is stored as %20.
QString keyForNormalised(const QUrl& normalised)
{
    return QStringLiteral("bd_") + normalised.toString(QUrl::FullyEncoded);
}

QString kindDescription(SandboxAccessFailure::Kind kind)
{
    switch (kind) {
    case SandboxAccessFailure::Kind::permissionNeeded:
        return QStringLiteral("permission needed: the item is not granted and asking is not "
                              "allowed");
    case SandboxAccessFailure::Kind::noWindow:
        return QStringLiteral("no window: the item is not granted and there is no window to "
                              "ask in");
    case SandboxAccessFailure::Kind::notGranted:
        return QStringLiteral("not granted: the requested item was not chosen");
    case SandboxAccessFailure::Kind::notStarted:
        return QStringLiteral("not started: access to the granted item could not be started");
    }
    return {};
}

} // namespace

// Open access to a granted item, registered with the broker for as long as it lives.
class SandboxAccessBroker::HeldAccess {
public:
    // Opens the grant read-only on a descriptor of its own. A non-local URL leaves m_fd at -1, so
    // started() is false and nothing is registered. O_NONBLOCK keeps a FIFO from blocking the
    // open, and O_NOCTTY keeps a terminal from becoming the controlling one.
    HeldAccess(SandboxAccessBroker& broker, const QUrl& grantURL)
        : m_broker(broker)
        , m_path(QDir::cleanPath(grantURL.toLocalFile()))
    {
        // A folder grant must still be a folder: anything else at its path can't be read as
        // the folder that was granted.
        const int flags = grantURL.path().endsWith(u'/')
                              ? O_RDONLY | O_DIRECTORY | O_CLOEXEC
                              : O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        if (grantURL.isLocalFile())
            m_fd = ::open(QFile::encodeName(m_path).constData(), flags);
        // Registered only once the open has succeeded, so that the destructor removes exactly what
        // was added.
        if (m_fd >= 0)
            m_broker.m_heldAccess.append(m_path);
    }
    // removeOne drops a single entry: a path held by two nested accesses stays listed until both
    // have ended.
    ~HeldAccess()
    {
        if (m_fd < 0)
            return;
        m_broker.m_heldAccess.removeOne(m_path);
        ::close(m_fd);
    }
    HeldAccess(const HeldAccess&) = delete;
    HeldAccess& operator=(const HeldAccess&) = delete;

    bool started() const { return m_fd >= 0; }

private:
    // The broker must outlive this object; proceed() keeps it on its own stack only.
    SandboxAccessBroker& m_broker;
    QString m_path;
    int m_fd = -1;
};

// One pending question to the user.
struct SandboxAccessBroker::Request {
    QUrl url;
    SandboxPermissions acceptable;
    bool keepGrant;
    // The record computed before asking; the failures that arrive before any answer report this
    // one.
    SandboxAccessRecord record;
    Completion completion;
};

// Any single permission in common suffices. For example, acceptable read|readWrite (6) against
// permissions grant (1) gives 6&1 = 0, so the item fails.
bool SandboxAccessRecord::meets(SandboxPermissions acceptable) const
{
    return acceptable == SandboxPermissions() || (permissions & acceptable);
}

QString SandboxAccessRecord::description() const
{
    return QStringLiteral("grant: %1, bookmark: %2, permission flags: %3")
        .arg(grantURL ? grantURL->toString(QUrl::FullyEncoded) : QStringLiteral("none"),
             bookmarkData ? QStringLiteral("%1 bytes").arg(bookmarkData->size())
                          : QStringLiteral("none"))
        .arg(permissions.toInt());
}

QString SandboxAccessFailure::description() const
{
    return kindDescription(kind) + QStringLiteral(" (") + record.description() + u')';
}

SandboxAccessSettings SandboxAccessSettings::defaults()
{
    SandboxAccessSettings settings;
    settings.panelTitle = QCoreApplication::translate("SandboxAccessBroker", "Allow Access",
                                                      "Sandbox Access panel title.");
    settings.panelPrompt =
        QCoreApplication::translate("SandboxAccessBroker", "Allow", "Sandbox Access panel prompt.");
    // An empty name in the build's bundle information means the application has none.
    if (const QString name = QString::fromUtf8(BundleInfo::displayName); !name.isEmpty())
        settings.displayName = name;
    return settings;
}

// Without an application instance, m_answers stays on the constructing thread, and ask() treats
// that thread as the panels' thread.
SandboxAccessBroker::SandboxAccessBroker(UserDefaults& grantStore, SandboxAccessSettings settings)
    : m_grantStore(grantStore)
    , m_settings(std::move(settings))
    , m_answers(std::make_unique<QObject>())
{
    // Panels live on the main thread; their answers have to be taken there too.
    if (auto* app = QCoreApplication::instance())
        m_answers->moveToThread(app->thread());
}

SandboxAccessBroker::~SandboxAccessBroker() = default;

// Non-local URLs only have their dot segments normalised, and a relative path is only cleaned.
// Example: for /home/u/link/new/f.txt, where "new" does not exist, the loop moves "/f.txt" and
// then "/new" into `rest`. With the link resolving to /data/x, the result is /data/x/new/f.txt.
QUrl SandboxAccessBroker::normalisedURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return url.adjusted(QUrl::NormalizePathSegments);
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (!QDir::isAbsolutePath(path))
        return QUrl::fromLocalFile(path);

    // Links are resolved as far as the path exists; the rest is kept as it is.
    QString existing = path;
    QString rest;
    // Stops at "/", which always exists, so `existing` never becomes empty.
    while (existing.size() > 1 && !QFileInfo::exists(existing)) {
        rest.prepend(existing.mid(existing.lastIndexOf(u'/')));
        existing = parentPath(existing);
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    // An empty canonical path falls back to the unresolved one rather than losing the item's path.
    if (canonical.isEmpty())
        canonical = existing;
    return QUrl::fromLocalFile(QDir::cleanPath(canonical + rest));
}

QString SandboxAccessBroker::grantKey(const QUrl& url)
{
    return keyForNormalised(normalisedURL(url));
}

// Returns the nearest stored grant: the item first, then each enclosing folder upward. A value
// that is not bytes, or whose bookmark fails to resolve, counts as no grant.
std::optional<std::pair<QUrl, QByteArray>> SandboxAccessBroker::lookUpGrant(const QUrl& normalised)
{
    if (!normalised.isLocalFile())
        return std::nullopt;
    QString path = normalised.toLocalFile();
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;

    // The item, then each folder above it; never "/", which would grant everything.
    std::optional<UserDefaults::Value> stored;
    while (path.size() > 1 && !stored) {
        stored = m_grantStore.value(keyForNormalised(QUrl::fromLocalFile(path)));
        path = parentPath(path);
    }
    if (!stored)
        return std::nullopt;

    const auto* data = std::get_if<QByteArray>(&*stored);
    const auto bookmark = data ? Bookmark::fromData(*data) : std::nullopt;
    const auto resolution = bookmark ? bookmark->resolve() : std::nullopt;
    if (!resolution)
        return std::nullopt;
    if (!resolution->isStale)
        return std::pair(resolution->url, *data);

    // A stale bookmark is replaced. The entry under the item's own key is dropped, and a fresh
    // bookmark is stored under the resolved URL's key. If no fresh bookmark can be made, the
    // lookup fails.
    m_grantStore.removeValue(keyForNormalised(normalised));
    const auto fresh = Bookmark::make(resolution->url);
    if (!fresh)
        return std::nullopt;
    const QByteArray freshData = fresh->data();
    m_grantStore.setValue(grantKey(resolution->url), freshData);
    return std::pair(resolution->url, freshData);
}

// The grant bit comes from the stored bookmarks. The read and readWrite bits come from access() on
// the path as given, so a writable item carries both bits.
SandboxAccessRecord SandboxAccessBroker::accessRecord(const QUrl& url)
{
    SandboxAccessRecord record;
    if (const auto grant = lookUpGrant(normalisedURL(url))) {
        record.grantURL = grant->first;
        record.bookmarkData = grant->second;
        record.permissions |= SandboxPermission::grant;
    }
    if (url.isLocalFile()) {
        // The item's own path as given, before links are resolved.
        const QByteArray path = QFile::encodeName(url.toLocalFile());
        if (!path.isEmpty() && ::access(path.constData(), R_OK) == 0)
            record.permissions |= SandboxPermission::read;
        if (!path.isEmpty() && ::access(path.constData(), R_OK | W_OK) == 0)
            record.permissions |= SandboxPermission::readWrite;
    }
    return record;
}

bool SandboxAccessBroker::isGranted(const QUrl& url, SandboxPermissions acceptable)
{
    return accessRecord(url).meets(acceptable);
}

// Checks run in this order: already acceptable, then asking allowed, then a window to ask in. A
// missing completion becomes a no-op, so no later step needs to test it.
void SandboxAccessBroker::access(const QUrl& url, SandboxPermissions acceptable,
                                 bool askIfNecessary, QWidget* window, bool keepGrant,
                                 Completion completion)
{
    if (!completion)
        completion = [](const SandboxAccessResult&) {};
    SandboxAccessRecord record = accessRecord(url);
    if (record.meets(acceptable)) {
        proceed(record, completion);
    } else if (!askIfNecessary) {
        completion(SandboxAccessFailure{SandboxAccessFailure::Kind::permissionNeeded, record});
    } else if (!window) {
        logLine(QStringLiteral("Cannot ask for permission to access %1: no window was given to "
                               "ask in")
                    .arg(url.toString(QUrl::FullyEncoded)));
        completion(SandboxAccessFailure{SandboxAccessFailure::Kind::noWindow, record});
    } else {
        ask(std::make_shared<const Request>(
                Request{url, acceptable, keepGrant, std::move(record), std::move(completion)}),
            window);
    }
}

// `held` lives until the completion returns, so heldAccess() lists the grant's path for exactly
// that long.
void SandboxAccessBroker::proceed(const SandboxAccessRecord& record, const Completion& completion)
{
    // Other acceptable permissions may let an item through without any grant to open.
    if (!record.grantURL) {
        completion(record);
        return;
    }
    const HeldAccess held(*this, *record.grantURL);
    if (!held.started()) {
        logLine(u"Unexpectedly failed to startAccessingSecurityScopedResource");
        completion(SandboxAccessFailure{SandboxAccessFailure::Kind::notStarted, record});
        return;
    }
    completion(record);
}

// On the answers' thread the panel opens at once. From any other thread the request is queued to
// m_answers, holding the window only weakly: a window destroyed in the meantime yields noWindow. A
// broker destroyed first takes m_answers with it, so the queued call never runs.
void SandboxAccessBroker::ask(std::shared_ptr<const Request> request, QWidget* window)
{
    if (QThread::currentThread() == m_answers->thread()) {
        showPanel(request, window);
        return;
    }
    QMetaObject::invokeMethod(
        m_answers.get(),
        [this, request, window = QPointer<QWidget>(window)] {
            if (window)
                showPanel(request, window);
            else
                request->completion(
                    SandboxAccessFailure{SandboxAccessFailure::Kind::noWindow, request->record});
        },
        Qt::QueuedConnection);
}

// The message falls back from the configured text to one built from the display name (or "This
// App") and the item's file name.
void SandboxAccessBroker::showPanel(const std::shared_ptr<const Request>& request, QWidget* window)
{
    const QString itemPath = normalisedURL(request->url).toLocalFile();
    const QString message = m_settings.panelMessage.value_or(
        m_settings.displayName.value_or(QStringLiteral("This App"))
        + QStringLiteral(" needs to access '") + QFileInfo(itemPath).fileName()
        + QStringLiteral("' to continue. Click Allow to continue."));

    // Owned by the window; taken down as soon as it has answered.
    auto* panel = new SandboxAccessPanel(window, itemPath,
                                         {m_settings.panelTitle, m_settings.panelPrompt, message});
    // Queued: the answer may end with the window being released, and with it the panel, which
    // must not happen while the panel is still inside its own signal.
    QObject::connect(
        panel, &QDialog::finished, m_answers.get(),
        [this, request, guard = QPointer<SandboxAccessPanel>(panel)](int result) {
            // A panel that is already gone, for example with its window, leaves this request
            // without any completion.
            if (!guard)
                return;
            const std::optional<QUrl> chosen =
                result == QDialog::Accepted ? guard->chosenURL() : std::nullopt;
            // The chosen URL is read before the panel is deleted; after deletion `guard` is null.
            delete guard.data();
            answer(*request, chosen);
        },
        Qt::QueuedConnection);
    // open() does not block, so showPanel returns before the user answers.
    panel->open();
    panel->raise();
    panel->activateWindow();
}

void SandboxAccessBroker::answer(const Request& request, const std::optional<QUrl>& chosen)
{
    if (!chosen) {
        request.completion(
            SandboxAccessFailure{SandboxAccessFailure::Kind::notGranted, request.record});
        return;
    }
    if (request.keepGrant) {
        if (const auto bookmark = Bookmark::make(*chosen))
            m_grantStore.setValue(grantKey(*chosen), bookmark->data());
    }
    const SandboxAccessRecord record = accessRecord(request.url);
    // A choice that left no usable grant (the bookmark could not be made, or "/" was chosen,
    // which is never looked up) is no grant: success here would send the caller into a folder
    // it cannot open.
    if (!record.meets(request.acceptable)) {
        request.completion(SandboxAccessFailure{SandboxAccessFailure::Kind::notGranted, record});
        return;
    }
    proceed(record, request.completion);
}
