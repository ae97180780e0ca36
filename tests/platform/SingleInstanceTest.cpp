/*
 * Tests SingleInstance, which claims a display's instance by a lock file and a local socket in a
 * private folder, and the folder and display-name helpers it relies on. claim() answers first,
 * handedOver or unanswered, and a handed-over start makes the holder emit activationRequested. The
 * cases cover repeat starts, names too long for a socket address, a forked holder that hangs or is
 * killed, and stray talk on the socket. They also cover how privateFolder picks between
 * XDG_RUNTIME_DIR and TMPDIR, and how x11DisplayName encodes a display.
 */
#include "SingleInstance.h"

#include "TemporaryHome.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Claim = SingleInstance::Claim;

struct SingleInstanceTest : testing::Test {
    TemporaryHome home;
    // The user's runtime folder, which nobody else may enter.
    QString folder = home.filePath(QStringLiteral("runtime"));

    SingleInstanceTest()
    {
        QDir().mkpath(folder);
        // Owner-only rights (0700) make this folder the one privateFolder accepts in its "private
        // runtime folder" case.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

TEST_F(SingleInstanceTest, aLaterStartOnTheSameDisplayHandsOverAndAnotherDisplayIsAnotherInstance)
{
    SingleInstance first(folder, QStringLiteral("Tessarquindle-x11-%3A0"));
    QSignalSpy shows(&first, &SingleInstance::activationRequested);
    ASSERT_EQ(first.claim(), Claim::first);

    // Each later start runs in this same process, so the holder's id it reports is ours, and every
    // handover adds exactly one activation.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        SingleInstance later(folder, QStringLiteral("Tessarquindle-x11-%3A0"));
        EXPECT_EQ(later.claim(), Claim::handedOver);
        EXPECT_EQ(shows.count(), start);
        EXPECT_EQ(later.holderProcessId(), ::getpid());
    }

    // Another display name means another lock and socket, so it claims first and the first holder
    // hears nothing: the count stays at 2.
    SingleInstance otherDisplay(folder, QStringLiteral("Tessarquindle-x11-%3A1"));
    EXPECT_EQ(otherDisplay.claim(), Claim::first);
    EXPECT_EQ(shows.count(), 2);
}

TEST_F(SingleInstanceTest, anInstanceNobodyCanReachTurnsNoStartAway)
{
    // Longer than a local socket's address may be.
    const QString name = QStringLiteral("Tessarquindle-") + QString(150, u'x');
    SingleInstance first(folder, name);
    ASSERT_EQ(first.claim(), Claim::first);
    SingleInstance later(folder, name);
    // A socket address this long cannot be bound or reached, so the later start gets no answer and
    // still claims first rather than being turned away.
    EXPECT_EQ(later.claim(500), Claim::first);
}

// A holder of the lock in a process of its own, without Qt: it takes the lock, listens on the
// socket and never answers, as an instance that hangs does.
pid_t startHangingHolder(const QString& lockPath, const QString& socketPath)
{
    // The pipe lets the parent wait until the child holds the lock and listens, so the claim that
    // follows never races the child's set-up.
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    // Encoded before the fork, so the child makes only system calls.
    const QByteArray lock = QFile::encodeName(lockPath);
    const QByteArray socketName = QFile::encodeName(socketPath);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int file = ::open(lock.constData(), O_RDWR | O_CREAT, 0600);
        ::flock(file, LOCK_EX);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The copy is bounded one short of sun_path, and the zeroed address keeps the last byte as
        // the terminator.
        std::strncpy(address.sun_path, socketName.constData(), sizeof address.sun_path - 1);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 4);
        // Written only after listen, so a connection from the parent is queued rather than
        // refused.
        [[maybe_unused]] const auto written = ::write(ready[1], "r", 1);
        // Never accepting, the child leaves every connection in the backlog unanswered, as a hung
        // instance would.
        for (;;)
            ::pause();
    }
    char byte = 0;
    ::close(ready[1]);
    [[maybe_unused]] const auto read = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    return pid;
}

TEST_F(SingleInstanceTest, aHangingHolderGetsNoSecondInstanceAndAKilledOneBlocksNothing)
{
    const QString name = QStringLiteral("Tessarquindle-x11-%3A0");
    // These paths must be the ones SingleInstance derives: the folder, then the name with .lock or
    // .socket.
    const pid_t holder = startHangingHolder(folder + u'/' + name + QStringLiteral(".lock"),
                                            folder + u'/' + name + QStringLiteral(".socket"));
    ASSERT_GT(holder, 0);

    SingleInstance whileItHangs(folder, name);
    EXPECT_EQ(whileItHangs.claim(500), Claim::unanswered);

    // Killed, it leaves its lock file and its socket behind.
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The kernel drops the flock when the process dies, but the socket file stays, so the claim
    // must cope with a stale socket.
    ASSERT_TRUE(QFileInfo::exists(folder + u'/' + name + QStringLiteral(".socket")));
    SingleInstance afterItsEnd(folder, name);
    QSignalSpy shows(&afterItsEnd, &SingleInstance::activationRequested);
    EXPECT_EQ(afterItsEnd.claim(500), Claim::first);
    SingleInstance later(folder, name);
    EXPECT_EQ(later.claim(), Claim::handedOver);
    EXPECT_EQ(shows.count(), 1);
}

TEST_F(SingleInstanceTest, anythingButTheRequestShowsNothingAndEndsTheConversation)
{
    const QString name = QStringLiteral("Tessarquindle-x11-%3A0");
    SingleInstance instance(folder, name);
    QSignalSpy shows(&instance, &SingleInstance::activationRequested);
    ASSERT_EQ(instance.claim(), Claim::first);

    // A wrong word, an extra word, an empty line and 100000 bytes with no newline: each must be
    // closed on without a reply or activation.
    for (const QByteArray& talk : {QByteArray("shown\n"), QByteArray("show me\n"), QByteArray("\n"),
                                   QByteArray(100000, 's')}) {
        SCOPED_TRACE(talk.left(10).toStdString());
        QLocalSocket socket;
        socket.connectToServer(folder + u'/' + name + QStringLiteral(".socket"));
        ASSERT_TRUE(
            waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }, 2000));
        socket.write(talk);
        EXPECT_TRUE(
            waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 2000));
        EXPECT_EQ(socket.readAll(), QByteArray());
    }
    EXPECT_EQ(shows.count(), 0);
    SingleInstance later(folder, name);
    // The instance still serves a proper handover after all that noise.
    EXPECT_EQ(later.claim(), Claim::handedOver);
    EXPECT_EQ(shows.count(), 1);
}

// The environment variables a test sets, as they were before it.
class ScopedEnvironment {
public:
    void set(const char* name, const QString& value)
    {
        // Only the first set of a name saves it, so the destructor restores the state before the
        // test and not an intermediate one.
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                 : std::optional<QByteArray>());
        // A null QString means unset, which is how a case asks for no XDG_RUNTIME_DIR.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnvironment()
    {
        for (auto saved = m_saved.cbegin(); saved != m_saved.cend(); ++saved) {
            if (saved.value())
                qputenv(saved.key().constData(), *saved.value());
            else
                qunsetenv(saved.key().constData());
        }
    }

private:
    // nullopt records that the variable was not set at all.
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
};

TEST_F(SingleInstanceTest, thePrivateFolderIsOneNobodyElseMayEnter)
{
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions open =
        ownerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QString temporary = home.filePath(QStringLiteral("tmp"));
    const QString ownFolder =
        temporary + QStringLiteral("/tessarquindle-") + QString::number(::getuid());
    const QString openRuntime = home.filePath(QStringLiteral("open-runtime"));
    QDir().mkpath(openRuntime);
    QFile::setPermissions(openRuntime, open);
    const QString linkedRuntime = home.filePath(QStringLiteral("linked-runtime"));
    QFile::link(folder, linkedRuntime);

    struct Case {
        const char* what;
        QString runtime;
        // The folder of our own in the temporary folder is there already, with these rights.
        std::optional<QFile::Permissions> ownFolderAlready;
        std::optional<QString> expected;
    };
    // The runtime folder is used only when it is owner-only and not a link. Otherwise
    // TMPDIR/tessarquindle-<uid> is made or reused, and an existing one that others may enter
    // gives no folder.
    const Case cases[] = {
        {"private runtime folder", folder, std::nullopt, folder},
        {"no runtime folder", QString(), std::nullopt, ownFolder},
        {"runtime folder others may enter", openRuntime, std::nullopt, ownFolder},
        {"runtime folder a link", linkedRuntime, std::nullopt, ownFolder},
        {"own folder there already", QString(), ownerOnly, ownFolder},
        {"own folder there, others may enter", QString(), open, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Emptied for each case so an own folder left by an earlier case cannot change the next.
        QDir(temporary).removeRecursively();
        QDir().mkpath(temporary);
        if (test.ownFolderAlready) {
            QDir().mkpath(ownFolder);
            QFile::setPermissions(ownFolder, *test.ownFolderAlready);
        }
        // Declared inside the loop, so both variables are restored at the end of every case.
        ScopedEnvironment environment;
        environment.set("XDG_RUNTIME_DIR", test.runtime);
        environment.set("TMPDIR", temporary);
        const std::optional<QString> found = SingleInstance::privateFolder();
        EXPECT_EQ(found, test.expected);
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        if (found) {
            EXPECT_FALSE(QFile::permissions(*found) & others);
        }
    }
}

TEST(SingleInstanceDisplayName, theScreenOfADisplayIsTheSameDisplay)
{
    const struct {
        const char* display;
        const char* name;
    } cases[] = {
        {":0", "%3A0"},
        {":0.0", "%3A0"},
        {":0.1", "%3A0"},
        {":1", "%3A1"},
        {"localhost:10.0", "localhost%3A10"},
        {"/tmp/launch-x/org.x:0", "%2Ftmp%2Flaunch-x%2Forg.x%3A0"},
        {"", ""},
    };
    // The screen after the display number is dropped, and ':' and '/' are percent-encoded. So
    // ":0.1" gives "%3A0" and "localhost:10.0" gives "localhost%3A10", while the dot in "org.x"
    // before the colon stays.
    for (const auto& test : cases)
        EXPECT_EQ(SingleInstance::x11DisplayName(QString::fromUtf8(test.display)),
                  QString::fromUtf8(test.name))
            << test.display;
}

} // namespace
