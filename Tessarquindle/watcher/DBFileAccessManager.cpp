#include "DBFileAccessManager.h"

#include "Log.h"
#include "TaskbarHints.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <pwd.h>
#include <unistd.h>

namespace {

// The real user's home from the password database: not $HOME, which a launcher may have
// pointed somewhere else.
QString realHomePath()
{
#ifdef TQ_TEST_HOOKS
    // Builds for the test suite only: the end-to-end run gives the application a home of its
    // own, which it cannot do through the password database.
    if (const QString testHome = qEnvironmentVariable("TQ_TEST_HOME"); !testHome.isEmpty())
        return testHome;
#endif
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QFile::decodeName(entry->pw_dir);
    // No entry for our user ID (a container's made-up user, say): the environment's home is
    // the only one left, and a manager without any home could not work at all.
    return QDir::homePath();
}

} // namespace

DBFileAccessManager& DBFileAccessManager::shared()
{
    // Made once, also under concurrent first use, and deliberately never destroyed: it may hold
    // a window, which must not outlive the application object at exit.
    static DBFileAccessManager* const manager = new DBFileAccessManager();
    return *manager;
}

DBFileAccessManager::DBFileAccessManager()
    : DBFileAccessManager(realHomePath(), UserDefaults::standard())
{
}

DBFileAccessManager::DBFileAccessManager(QString home, UserDefaults& grantStore,
                                         SandboxAccessSettings settings)
    : homePath(std::move(home))
    , dbDirectoryPath(homePath + QStringLiteral("/Library/Messages"))
    , dbPath(dbDirectoryPath + QStringLiteral("/chat.db"))
    , accessBroker(grantStore, std::move(settings))
{
}

DBFileAccessManager::~DBFileAccessManager() = default;

std::optional<QUrl> DBFileAccessManager::folderURL() const
{
    // Parsed as URL text, not built from a path: nothing is escaped, so a home path holding
    // characters a URL may not carry unescaped forms no URL at all.
    const QUrl url(QStringLiteral("file://") + dbDirectoryPath, QUrl::StrictMode);
    // Text that parses but names another place ("#" starts a fragment, "%20" decodes to a
    // blank) would send us to a folder other than the database's: that forms no URL either.
    if (!url.isValid() || url.toLocalFile() != dbDirectoryPath)
        return std::nullopt;
    return url;
}

bool DBFileAccessManager::hasDatabaseAccess()
{
    const auto url = folderURL();
    return url && accessBroker.isGranted(*url, SandboxPermission::grant);
}

void DBFileAccessManager::accessDatabase(Completion completion)
{
    const auto url = folderURL();
    if (!url)
        return;
    accessBroker.access(*url, SandboxPermission::grant, true, nullptr, true,
                        [completion = std::move(completion)](const SandboxAccessResult& result) {
                            if (completion)
                                completion(std::holds_alternative<SandboxAccessRecord>(result));
                        });
}

void DBFileAccessManager::requestDatabaseAccess(Completion completion)
{
    const auto url = folderURL();
    if (!url)
        return;
    if (hasDatabaseAccess()) {
        if (completion)
            completion(true);
        return;
    }

    // A floating window that only carries the panel; it replaces one still held from before.
    // A plain top-level window kept above others and off the task bars, not a tool window: Qt
    // makes a tool window without a parent "transient for" a window it never shows, which
    // window managers reject (GNOME's says so in its log).
    m_tempWindow = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    m_tempWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    m_tempWindow->setObjectName(QStringLiteral("dbFileAccessWindow"));
    m_tempWindow->resize(1, 1);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_tempWindow->move(screen->geometry().topLeft());
    TaskbarHints::keepOffTaskbars(m_tempWindow->winId());
    m_tempWindow->show();
    m_tempWindow->raise();
    m_tempWindow->activateWindow();

    accessBroker.access(
        *url, SandboxPermission::grant, true, m_tempWindow.get(), true,
        [this, completion = std::move(completion)](const SandboxAccessResult& result) {
            finishAccessRequest(result, completion);
        });
}

void DBFileAccessManager::finishAccessRequest(const SandboxAccessResult& result,
                                              const Completion& completion)
{
    if (const auto* failure = std::get_if<SandboxAccessFailure>(&result)) {
        logLine(QStringLiteral("file access not granted ") + failure->description());
        if (completion)
            completion(false);
    } else {
        logLine(u"file access granted");
        if (completion)
            completion(true);
    }
    if (m_tempWindow) {
        m_tempWindow->close();
        m_tempWindow.reset();
    }
}
