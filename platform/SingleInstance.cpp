/*
 * Keeps one instance per user and name. claim takes a non-blocking flock on <name>.lock in the
 * folder, writes its pid there and listens on <name>.socket. A start that finds the lock held
 * connects to that socket, sends the request line and waits for the reply line. On the holder's
 * side, serve accepts connections only from the same user, and answer emits activationRequested
 * for an exact request, replies and disconnects. The lock descriptor and the server live as long
 * as the object.
 */
#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The two messages of the exchange, each a single line ending in a newline. Both ends compare
// whole lines, so a different or longer line counts as no request, or as no reply.
const QByteArray request = QByteArrayLiteral("show\n");
const QByteArray reply = QByteArrayLiteral("shown\n");

// True only for a real directory owned by the calling user with no group or other permission bits:
// mode 0700 passes, and 0750 fails on (mode & 077).
bool isPrivateFolder(const QString& path)
{
    struct stat status {};
    // (lstat: a link to somebody else's folder is not ours.)
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

// Asks the kernel for the credentials of the process at the other end of a connected Unix socket;
// a failing getsockopt counts as another user.
bool peerIsThisUser(qintptr socket)
{
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
           && peer.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(QString folder, QString name, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_name(std::move(name))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    // Closing the descriptor drops this process's flock, so a later start can become the instance.
    if (m_lock >= 0)
        ::close(m_lock);
}

// For example, folder /run/user/1000, name x11-%3A0 and suffix .lock give
// /run/user/1000/x11-%3A0.lock.
QString SingleInstance::path(const char* suffix) const
{
    return m_folder + u'/' + m_name + QLatin1String(suffix);
}

SingleInstance::Claim SingleInstance::claim(int timeoutMs)
{
    const QByteArray lockPath = QFile::encodeName(path(".lock"));
    // O_NOFOLLOW refuses a symbolic link placed at the lock path, and O_CREAT with 0600 makes the
    // file on a first start.
    m_lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; only that error
    // leads to asking the holder.
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before close, which may change it.
        const int error = errno;
        if (m_lock >= 0)
            ::close(m_lock);
        m_lock = -1;
        if (error == EWOULDBLOCK)
            return askHolder(timeoutMs) ? Claim::handedOver : Claim::unanswered;
        qWarning("SingleInstance: cannot lock %s: %s", lockPath.constData(), std::strerror(error));
        // Any other open or flock failure returns first with m_lock at -1, so the destructor has
        // nothing to close.
        return Claim::first;
    }

    // For the message of a start that finds this instance hanging; it does without.
    const QByteArray pid = QByteArray::number(::getpid());
    // Truncating before writing at offset 0 leaves no trailing digits from a longer pid written
    // earlier; holderProcessId reads this back.
    [[maybe_unused]] const bool recorded =
        ::ftruncate(m_lock, 0) == 0 && ::pwrite(m_lock, pid.constData(), pid.size(), 0) > 0;
    // Whatever socket is there was left by an instance that ended: the lock was free.
    const QString socketPath = path(".socket");
    QLocalServer::removeServer(socketPath);
    m_server = std::make_unique<QLocalServer>();
    // UserAccessOption limits the socket file to its owner; each connection is still checked with
    // peerIsThisUser.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::serve);
    if (!m_server->listen(socketPath)) {
        // Nobody could reach this instance: a lock held all the same would only turn later
        // starts away unanswered.
        qWarning("SingleInstance: cannot listen on %s: %s", qPrintable(socketPath),
                 qPrintable(m_server->errorString()));
        m_server.reset();
        ::close(m_lock);
        m_lock = -1;
    }
    return Claim::first;
}

qint64 SingleInstance::holderProcessId() const
{
    // Reads at most 32 bytes; a file that can't be opened, or text that is not a number, gives 0.
    QFile lock(path(".lock"));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    return lock.read(32).trimmed().toLongLong();
}

bool SingleInstance::askHolder(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Each attempt gets a fresh socket and event loop, so nothing from a failed connection
        // carries over to the next.
        QLocalSocket socket;
        QEventLoop loop;
        bool done = false;
        bool connected = false;
        bool answered = false;
        // finish also sets done, because the connection can fail inside connectToServer before
        // exec runs; done then skips exec, which would otherwise wait for the timer.
        const auto finish = [&] {
            done = true;
            loop.quit();
        };
        connect(&socket, &QLocalSocket::connected, &loop, [&] {
            connected = true;
            // For a peer of another user, the attempt ends with connected still set, which the
            // check after the loop treats as a holder that does not answer.
            if (!peerIsThisUser(socket.socketDescriptor()))
                return finish();
            socket.write(request);
        });
        connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
            // Waits for a full line or at least the reply's length; a longer or different line
            // leaves answered false.
            if (!socket.canReadLine() && socket.bytesAvailable() < reply.size())
                return;
            answered = socket.readLine(reply.size() + 1) == reply;
            finish();
        });
        connect(&socket, &QLocalSocket::errorOccurred, &loop, finish);
        // The timer caps the wait at what is left of the deadline; a negative remaining time
        // becomes 0.
        QTimer::singleShot(std::max<qint64>(deadline.remainingTime(), 0), &loop, finish);
        socket.connectToServer(path(".socket"));
        if (!done)
            loop.exec();
        if (answered)
            return true;
        // Connected and no answer: it hangs. Not connected: it holds the lock and listens in
        // a moment (it is starting), or not at all; ask again until the time is up.
        if (connected && socket.state() == QLocalSocket::ConnectedState)
            return false;
        // Pauses at most 50 ms between attempts, less when the deadline is nearer: with 30 ms left
        // it sleeps 30.
        QThread::msleep(
            static_cast<unsigned long>(std::clamp<qint64>(deadline.remainingTime(), 0, 50)));
    }
    return false;
}

void SingleInstance::serve()
{
    // Loops until nextPendingConnection returns null, taking every connection that is waiting.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Each accepted socket deletes itself once the peer disconnects, including after answer
        // closes the conversation.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Data may arrive in pieces; answer runs again on each readyRead until it has a full line.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(*socket); });
    }
}

void SingleInstance::answer(QLocalSocket& socket)
{
    // A request is one short line; anything else ends the conversation.
    if (!socket.canReadLine() && socket.bytesAvailable() < request.size())
        return;
    // One connection serves one line: whether or not it matched, the socket is disconnected
    // afterwards.
    const bool asked = socket.readLine(request.size() + 1) == request;
    if (asked) {
        // Only an exact request raises the signal and gets the reply; anything else closes without
        // one, which the asker counts as no answer.
        emit activationRequested();
        socket.write(reply);
    }
    socket.disconnectFromServer();
}

std::optional<QString> SingleInstance::privateFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR is used only when it is set and passes isPrivateFolder; otherwise the code
    // falls back to a folder named with the uid in the temporary folder.
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return runtime;
    const QString own =
        QDir::tempPath() + QStringLiteral("/tessarquindle-") + QString::number(::getuid());
    // Fails when it is there already; then it must be ours and private as it is.
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    // umask can only clear bits from 0700, so a newly made folder passes. An existing one with a
    // different owner or extra permission bits fails, and the caller gets none.
    if (isPrivateFolder(own))
        return own;
    return std::nullopt;
}

QString SingleInstance::x11DisplayName(const QString& display)
{
    // host:display.screen, where the screen does not make another display.
    QString name = display;
    // For example, "localhost:10.0" has its last colon at 9 and a dot at 12, so it becomes
    // "localhost:10", encoded as "localhost%3A10"; ":0" has no dot and stays ":0".
    const qsizetype colon = name.lastIndexOf(u':');
    // The dot search starts after the colon, so a dot in the host part, as in "host.example:0", is
    // kept.
    const qsizetype dot = name.indexOf(u'.', colon + 1);
    if (colon >= 0 && dot > colon)
        name.truncate(dot);
    // Percent-encoding keeps the name a single file-name component: '/' and ':' become %2F and
    // %3A.
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString SingleInstance::displayName()
{
    const QString platform = QGuiApplication::platformName();
    // Under xcb the name is x11- followed by the encoded display: DISPLAY ":0.0" gives "x11-%3A0".
    if (platform == u"xcb")
        return QStringLiteral("x11-") + x11DisplayName(qEnvironmentVariable("DISPLAY"));
    if (platform.startsWith(u"wayland")) {
        // Without WAYLAND_DISPLAY, wayland-0 is assumed.
        const QString wayland =
            qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
        return QString::fromLatin1(QUrl::toPercentEncoding(wayland));
    }
    // On any other platform the platform name alone is used, so all starts of a user on it share
    // one instance.
    return QString::fromLatin1(QUrl::toPercentEncoding(platform));
}
