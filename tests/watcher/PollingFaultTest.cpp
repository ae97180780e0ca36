// What goes wrong with the Messages database, and what the watcher says and does about it: each
// fault gives its line, leaves the state as it was, and the watcher keeps running. And the
// watcher never writes the database file.
#include "ChatDatabaseWriterProcess.h"
#include "PollingFixture.h"
#include "TypedStreamBuilder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <cstdio>

namespace {

struct Faults : PollingFixture {
    void SetUp() override
    {
        clock.start();
        makeManager(); // no database: each test makes the one it needs
    }

    QStringList messagesFolder() const
    {
        return QDir(QFileInfo(dbPath).absolutePath())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    void expectNotConnected()
    {
        EXPECT_FALSE(manager->hasDatabaseQueue());
        manager->startObserving();
        EXPECT_EQ(log.takeNew().value(0), "exit observing, db not ready");
        EXPECT_FALSE(manager->isObserving());
    }
};

// A timer on the main thread: the longest time between its firings tells how long the thread
// was held up.
struct MainThreadTicker {
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer timer;
    MainThreadTicker()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout,
                         [this] { longestGap = std::max(longestGap, sinceTick.restart()); });
        sinceTick.start();
        timer.start();
    }
};

TEST_F(Faults, AMissingFileGivesTheOpenLineAndIsNotCreatedAndTheNextShowingTriesAgain)
{
    QDir().mkpath(QFileInfo(dbPath).absolutePath());
    open();
    EXPECT_EQ(log.takeNew(), QStringList{"Error: Require full disk access SQLite error 14: "
                                         "unable to open database file"});
    EXPECT_TRUE(messagesFolder().isEmpty());
    expectNotConnected();

    chat = std::make_unique<ChatDatabase>(dbPath);
    observe();
    EXPECT_EQ(log.takeNew(), (QStringList{"DB is ready!", "Start observing..."}));
}

// A start without a database (not there yet at login): the watcher keeps trying on its own every
// 2 s, saying each new reason once, and starts observing once the database opens; what the
// database held then is only remembered, what comes after is shown.
TEST_F(Faults, AFailedStartKeepsTryingQuietlyAndObservesOnceTheDatabaseOpens)
{
    grant();
    manager->initDB();
    manager->startObserving();
    EXPECT_EQ(log.takeNew(), (QStringList{"Init DB...",
                                          "Error: Require full disk access SQLite error 14: "
                                          "unable to open database file",
                                          "exit observing, db not ready"}));
    runEventLoop(4200); // two tries
    EXPECT_TRUE(log.takeNew().isEmpty());

    home.write("Library/Messages/chat.db", QByteArray(8192, 'x')); // half-copied, say
    runEventLoop(4200);                                            // two tries
    EXPECT_EQ(
        log.takeNew(),
        QStringList{"Error: Require full disk access SQLite error 26: file is not a database"});
    EXPECT_FALSE(manager->isObserving());

    QFile::remove(dbPath);
    chat = std::make_unique<ChatDatabase>(dbPath);
    const qint64 before = chat->insertSms("Your code is 101010", 0);
    EXPECT_TRUE(runEventLoopUntil([&] { return manager->isObserving(); }, 3000));
    settle();
    EXPECT_EQ(log.takeNew(), (QStringList{"DB is ready!", "Start observing..."}));
    EXPECT_FALSE(manager->lastOTP());
    EXPECT_EQ(lastGuid(), chat->guidOf(before));

    chat->insertSms("Your code is 202020", 0);
    EXPECT_TRUE(runEventLoopUntil([&] { return code() == "202020"; }, 3000));
    EXPECT_TRUE(log.takeNew().isEmpty());
}

TEST_F(Faults, AFileThatIsNoDatabaseGivesTheOpenLine)
{
    home.write("Library/Messages/chat.db", QByteArray(8192, 'x'));
    open();
    EXPECT_EQ(
        log.takeNew(),
        QStringList{"Error: Require full disk access SQLite error 26: file is not a database"});
    expectNotConnected();
    EXPECT_EQ(home.read("Library/Messages/chat.db"), QByteArray(8192, 'x'));
}

TEST_F(Faults, AFolderInPlaceOfTheFileGivesTheOpenLine)
{
    QDir().mkpath(dbPath);
    open();
    const QStringList lines = log.takeNew();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(
        lines[0].startsWith("Error: Require full disk access SQLite error 10: disk I/O error"))
        << lines[0].toStdString();
    expectNotConnected();
}

// A database replaced by another file (renamed over it, as a restore or a sync would do) while
// observing: the connection would keep the file it opened, which stays readable until the last
// handle goes and which nobody writes any more. The next poll sees that the path names another
// file, says so once and opens the new one through the stored grant; its codes flow at once.
TEST_F(Faults, AFileRenamedOverTheDatabaseIsOpenedInItsPlace)
{
    grant();
    chat = std::make_unique<ChatDatabase>(dbPath);
    chat->insertSms("Your code is 111222", 0);
    observe();
    chat->insertSms("Your code is 333444", 0);
    poll();
    ASSERT_EQ(code(), "333444");
    chat->close();
    log.takeNew();

    const QString replacement = home.filePath("Library/Messages/restored.db");
    {
        ChatDatabase restored(replacement);
        restored.insertSms("Your code is 555666", 0);
    }
    QFile::remove(dbPath + "-wal");
    QFile::remove(dbPath + "-shm");
    ASSERT_EQ(
        ::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(dbPath).constData()),
        0);

    poll();
    EXPECT_EQ(log.takeNew(), (QStringList{"DB file was replaced, reopening...", "DB is ready!"}));
    EXPECT_EQ(code(), "555666"); // came while the old file was read: the reopening's poll shows it

    chat = ChatDatabase::openExisting(dbPath);
    chat->insertSms("Your code is 777888", 0);
    poll();
    EXPECT_EQ(code(), "777888");
    runEventLoop(2100); // and the timer goes on polling the new file, quietly
    EXPECT_TRUE(log.takeNew().isEmpty());
    EXPECT_TRUE(Access::timer(*manager)->isActive());
}

// The Messages folder itself replaced (a restore of the whole folder): the stored grant still
// names its path, so the new folder's database is opened through it.
TEST_F(Faults, AReplacedMessagesFolderIsOpenedThroughTheStoredGrant)
{
    grant();
    chat = std::make_unique<ChatDatabase>(dbPath);
    observe();
    chat->close();
    log.takeNew();

    const QString folder = QFileInfo(dbPath).absolutePath();
    ASSERT_TRUE(QDir().rename(folder, folder + ".old"));
    {
        ChatDatabase restored(dbPath);
    }
    poll();
    EXPECT_EQ(log.takeNew(), (QStringList{"DB file was replaced, reopening...", "DB is ready!"}));
    chat = ChatDatabase::openExisting(dbPath);
    chat->insertSms("Your code is 246802", 0);
    poll();
    EXPECT_EQ(code(), "246802");
}

// The same file damaged in place (rollback journal, so that every read looks at the file): each
// poll says why it failed, the code stays, and once the file is whole again polls carry on.
TEST_F(Faults, AFileDamagedInPlaceFailsEachPollWithItsLineUntilItIsWholeAgain)
{
    chat = std::make_unique<ChatDatabase>(dbPath, ChatDatabase::Journal::rollback);
    observe();
    chat->insertSms("Your code is 777888", 0);
    poll();
    ASSERT_EQ(code(), "777888");
    chat->close();
    log.takeNew();
    const int before = willChange;

    const QByteArray whole = home.read("Library/Messages/chat.db");
    {
        QFile file(dbPath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(4096, 'x')); // the header page
    }
    poll();
    poll();
    EXPECT_EQ(log.takeNew(), QStringList(2, "Error: SQLite error 26: file is not a database"));
    EXPECT_EQ(code(), "777888");
    EXPECT_EQ(willChange, before);

    {
        QFile file(dbPath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(whole);
    }
    poll();
    EXPECT_TRUE(log.takeNew().isEmpty());
    EXPECT_EQ(code(), "777888");
}

// Another process holds the database locked (rollback journal, exclusive lock): opening fails
// with its line; while observing, each poll fails with its line and the code stays; once the lock
// goes, the next poll sees what was written under it.
TEST_F(Faults, ADatabaseLockedByAWriterGivesItsLineAtOpenAndAtEachPoll)
{
    chat = std::make_unique<ChatDatabase>(dbPath, ChatDatabase::Journal::rollback);
    chat->close();
    ChatDatabaseWriterProcess writer;
    ASSERT_TRUE(writer.start(dbPath));

    ASSERT_EQ(writer.command("lock"), "locked");
    open();
    EXPECT_EQ(log.takeNew(),
              QStringList{"Error: Require full disk access SQLite error 5: database is locked"});
    expectNotConnected();
    ASSERT_EQ(writer.command("unlock"), "unlocked");

    ASSERT_TRUE(writer.command("sms 0 Your code is 121212").startsWith("ok "));
    observe();
    ASSERT_TRUE(writer.command("sms 0 Your code is 343434").startsWith("ok "));
    poll();
    ASSERT_EQ(code(), "343434");
    log.takeNew();
    const int before = willChange;

    ASSERT_EQ(writer.command("lock"), "locked");
    ASSERT_TRUE(writer.command("sms 0 Your code is 565656").startsWith("ok ")); // not committed
    poll();
    runEventLoop(2100); // the timer's firing fails the same way, and the watcher keeps running
    const QStringList lines = log.takeNew();
    ASSERT_GE(lines.size(), 2);
    for (const QString& line : lines)
        EXPECT_EQ(line, "Error: SQLite error 5: database is locked");
    EXPECT_EQ(code(), "343434");
    EXPECT_EQ(willChange, before);

    ASSERT_EQ(writer.command("unlock"), "unlocked");
    poll();
    EXPECT_EQ(code(), "565656");
    EXPECT_TRUE(log.takeNew().isEmpty());
    writer.quit();
}

// Another process holds the lock bytes of the WAL index (a writer stuck in a transaction or a
// recovery): SQLite retries its read lock for about 10 s, whatever the busy timeout, and then gives
// up. The read waits on the connection's thread: the main thread goes on all along, the firings
// that fall due meanwhile make one poll after it, the poll that gave up says so and the code stays;
// once the lock goes, codes flow again within one period.
TEST_F(Faults, AHeldWalIndexLockNeverHoldsUpTheMainThread)
{
    chat = std::make_unique<ChatDatabase>(dbPath);
    observe();
    chat->insertSms("Your code is 343434", 0);
    poll();
    ASSERT_EQ(code(), "343434");
    log.takeNew();
    const int before = willChange;

    ChatDatabaseWriterProcess holder;
    ASSERT_TRUE(holder.holdWalIndexLock(dbPath));
    MainThreadTicker ticker;

    QStringList lines;
    QElapsedTimer held;
    held.start();
    while (lines.isEmpty() && held.elapsed() < 30000) {
        runEventLoop(100);
        lines = log.takeNew();
    }
    runEventLoop(300);
    lines += log.takeNew();
    EXPECT_EQ(lines, QStringList{"Error: SQLite error 15: locking protocol"});
    EXPECT_GT(held.elapsed(), 4000); // the retries took their time
    EXPECT_LT(ticker.longestGap, 1000) << "the main thread was held up";
    EXPECT_EQ(code(), "343434");
    EXPECT_EQ(willChange, before);

    ASSERT_EQ(holder.command("release"), "released");
    QElapsedTimer released;
    released.start();
    chat->insertSms("Your code is 565656", 0);
    while (code() != "565656" && released.elapsed() < 6000)
        runEventLoop(20);
    EXPECT_EQ(code(), "565656");
    EXPECT_LT(released.elapsed(), 2500);
    EXPECT_TRUE(log.takeNew().isEmpty());
}

// The same lock at the start: opening the database reads its schema, which waits as long. The
// interface goes on after a moment, the opening says once that it gave up, the timer keeps
// trying quietly, and once the lock goes the watcher opens the database and starts observing.
TEST_F(Faults, AnOpeningHeldByTheWalIndexLockAnswersLaterAndTheInterfaceGoesOn)
{
    grant();
    chat = std::make_unique<ChatDatabase>(dbPath);
    chat->insertSms("Your code is 111222", 0);
    ChatDatabaseWriterProcess holder;
    ASSERT_TRUE(holder.holdWalIndexLock(dbPath));
    MainThreadTicker ticker;

    QElapsedTimer shown;
    shown.start();
    manager->initDB();
    manager->startObserving();
    EXPECT_LT(shown.elapsed(), 2000) << "the code screen was held up";
    EXPECT_EQ(log.takeNew(), (QStringList{"Init DB...", "exit observing, db not ready"}));

    EXPECT_TRUE(runEventLoopUntil([&] { return !log.lines().filter("locking").isEmpty(); }, 30000));
    runEventLoop(300);
    EXPECT_EQ(log.takeNew(),
              QStringList{"Error: Require full disk access SQLite error 15: locking protocol"});
    EXPECT_LT(ticker.longestGap, 1000) << "the main thread was held up";
    EXPECT_FALSE(manager->isObserving());

    ASSERT_EQ(holder.command("release"), "released");
    EXPECT_TRUE(runEventLoopUntil([&] { return manager->isObserving(); }, 15000));
    settle();
    EXPECT_EQ(log.takeNew(), (QStringList{"DB is ready!", "Start observing..."}));
    chat->insertSms("Your code is 333444", 0);
    EXPECT_TRUE(runEventLoopUntil([&] { return code() == "333444"; }, 3000));
    EXPECT_LT(ticker.longestGap, 1000) << "the main thread was held up";
}

struct Untouched : Faults {
    QByteArray bytes;
    QDateTime modified;
    void remember()
    {
        bytes = home.read("Library/Messages/chat.db");
        modified = QFileInfo(dbPath).lastModified();
    }
    void expectUntouched()
    {
        EXPECT_EQ(home.read("Library/Messages/chat.db"), bytes);
        EXPECT_EQ(QFileInfo(dbPath).lastModified(), modified);
    }
    // Observing with codes coming and going, a timer firing, then the manager's end.
    void session()
    {
        observe();
        poll();
        runEventLoop(2100);
        poll();
        manager.reset();
    }
};

// WAL with Messages' connection open (the recent rows are only in the -wal file).
TEST_F(Untouched, AWalDatabaseWithItsWriterOpenIsNeverWritten)
{
    chat = std::make_unique<ChatDatabase>(dbPath);
    chat->database().exec("PRAGMA wal_autocheckpoint=0"); // keep what follows in the WAL
    for (int i = 0; i < 20; ++i)
        chat->insertSms(QString("Your code is %1").arg(900000 + i), i);
    remember();
    session();
    expectUntouched();
}

// WAL with nobody else connected (checkpointed, no -wal file): the watcher's connection is the
// only one and, closing, the last one; it still writes nothing to the database file.
TEST_F(Untouched, AWalDatabaseWithNoOtherConnectionIsNeverWritten)
{
    chat = std::make_unique<ChatDatabase>(dbPath);
    for (int i = 0; i < 20; ++i)
        chat->insertSms(QString("Your code is %1").arg(900000 + i), i);
    chat->close();
    ASSERT_FALSE(QFileInfo::exists(dbPath + "-wal"));
    remember();
    session();
    expectUntouched();
}

// Rollback journal: nothing is written, and no -journal, -wal or -shm file appears.
TEST_F(Untouched, ARollbackJournalDatabaseIsNeverWrittenAndGetsNoSideFiles)
{
    chat = std::make_unique<ChatDatabase>(dbPath, ChatDatabase::Journal::rollback);
    for (int i = 0; i < 20; ++i)
        chat->insertSms(QString("Your code is %1").arg(900000 + i), i);
    chat->close();
    remember();
    session();
    expectUntouched();
    EXPECT_EQ(messagesFolder(), QStringList{"chat.db"});
}

} // namespace

// One row whose archived body is damaged fails every poll while it is inside the window (no
// record of that poll is made), keeping the code on show; once it has left the window, polls
// work again.
TEST_F(Faults, ADamagedArchivedBodyFailsPollsOnlyWhileItsRowIsInTheWindow)
{
    chat = std::make_unique<ChatDatabase>(dbPath);
    observe();
    chat->insertSms("Your code is 424242", 0);
    poll();
    ASSERT_EQ(code(), "424242");

    ChatDatabase::Row damaged;
    damaged.text = std::nullopt;
    damaged.attributedBody =
        archivedAttributedString(QStringLiteral("Your code is 999999")).chopped(9);
    // 13 s old: it leaves the 15 s window within about two seconds.
    damaged.date = ChatDatabase::secondsAgo(13);
    chat->insert(damaged);
    const qint64 leavesAtMs = (ChatDatabase::unixDate(*damaged.date) + 15) * 1000;
    log.takeNew();
    const int before = willChange;

    poll();
    const QStringList failed = log.takeNew();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].startsWith("Error: ")) << failed[0].toStdString();
    EXPECT_FALSE(failed[0].contains("999999"));
    EXPECT_EQ(code(), "424242");
    EXPECT_EQ(willChange, before);

    QThread::msleep(static_cast<unsigned long>(
        qMax<qint64>(0, leavesAtMs + 50 - QDateTime::currentMSecsSinceEpoch())));
    poll();
    EXPECT_TRUE(log.takeNew().isEmpty());
    EXPECT_EQ(code(), "424242");
}

// Cut short under the watcher (rollback journal, so reads go to the file): each poll says why it
// failed and the code stays on show.
TEST_F(Faults, AFileTruncatedWhileObservingFailsEachPollWithItsLine)
{
    chat = std::make_unique<ChatDatabase>(dbPath, ChatDatabase::Journal::rollback);
    for (int i = 0; i < 200; ++i) // enough pages that the table lies past the cut
        chat->insertSms(
            QStringLiteral("filler message %1 without digits").arg(QChar(u'a' + i % 26)), 1);
    observe();
    chat->insertSms("Your code is 868686", 0);
    poll();
    ASSERT_EQ(code(), "868686");
    chat->close();
    log.takeNew();

    ASSERT_TRUE(QFile::resize(dbPath, 4096));
    poll();
    poll();
    const QStringList lines = log.takeNew();
    ASSERT_EQ(lines.size(), 2);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith("Error: SQLite error")) << line.toStdString();
    EXPECT_EQ(code(), "868686");
}

// Deleted under the watcher (with its WAL files): the poll sees the path empty and says so once,
// with the failed opening's line; the firings that follow try again without a word and create
// nothing. A new database appearing is opened within two periods and its codes flow.
TEST_F(Faults, ADeletedDatabaseIsWaitedForQuietlyAndOpenedWhenItComesBack)
{
    grant();
    chat = std::make_unique<ChatDatabase>(dbPath);
    observe();
    chat->insertSms("Your code is 515151", 0);
    poll();
    ASSERT_EQ(code(), "515151");
    chat->close();
    log.takeNew();

    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(dbPath + QLatin1String(suffix));
    poll();
    EXPECT_EQ(log.takeNew(),
              (QStringList{"DB file is gone, reopening...",
                           "Error: Require full disk access SQLite error 14: unable to open "
                           "database file"}));
    EXPECT_EQ(code(), "515151");
    runEventLoop(4200); // two firings
    EXPECT_TRUE(log.takeNew().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dbPath));
    EXPECT_FALSE(manager->hasDatabaseQueue());

    QElapsedTimer appeared;
    appeared.start();
    chat = std::make_unique<ChatDatabase>(dbPath);
    chat->insertSms("Your code is 626262", 0);
    EXPECT_TRUE(runEventLoopUntil([&] { return code() == "626262"; }, 6000));
    EXPECT_LT(appeared.elapsed(), 4000);
    EXPECT_EQ(log.takeNew(), QStringList{"DB is ready!"});
}
