// DatabaseQueue: the one read-only connection, its reads on its own thread and its fetch of
// Messages.
#include "DatabaseQueue.h"
#include "ChatDatabase.h"
#include "Message.h"
#include "PollQuery.h"
#include "TemporaryHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// The statements of a connection that are still running (holding their read transaction).
int busyStatements(SQLite::Database& database)
{
    // sqlite3_next_stmt walks every statement prepared on the connection, and sqlite3_stmt_busy
    // counts those stepped but not yet reset or finished.
    int busy = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(database.getHandle(), nullptr); s;
         s = sqlite3_next_stmt(database.getHandle(), s))
        busy += sqlite3_stmt_busy(s) ? 1 : 0;
    return busy;
}

// Each test gets its own temporary home, and path points at the chat database inside it. The
// helpers check that open gives either a queue with an empty error, or no queue with an error.
struct DatabaseQueueTest : testing::Test {
    TemporaryHome home;
    QString path = home.filePath("Library/Messages/chat.db");

    std::unique_ptr<DatabaseQueue> openQueue()
    {
        QString error;
        auto queue = DatabaseQueue::open(path, error);
        EXPECT_TRUE(queue) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        return queue;
    }
    QString openError()
    {
        QString error;
        auto queue = DatabaseQueue::open(path, error);
        EXPECT_FALSE(queue);
        return error;
    }
};

TEST_F(DatabaseQueueTest, AMissingFileIsAnOpenFailureAndIsNotCreated)
{
    // Creating the folder makes the missing file itself the cause of the failure. The folder
    // staying empty afterwards shows the open created neither the database nor any side file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString error = openError();
    EXPECT_EQ(error, "SQLite error 14: unable to open database file");
    EXPECT_TRUE(QDir(QFileInfo(path).absolutePath()).isEmpty());
}

// The poll query needs unixepoch() (SQLite 3.38.0): an older library makes the open fail.
TEST(DatabaseQueueLibrary, AnOlderSQLiteIsAnOpenFailure)
{
    // The numbers follow SQLite's version encoding: major times a million, plus minor times a
    // thousand, plus patch. So 3.38.0 is 3038000, the smallest accepted.
    const struct {
        int number;
        const char* text;
        bool fails;
    } cases[] = {
        {3'037'002, "3.37.2", true},  {3'031'001, "3.31.1", true},  {3'038'000, "3.38.0", false},
        {3'040'001, "3.40.1", false}, {3'045'000, "3.45.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto problem = DatabaseQueue::libraryVersionProblem(c.number, c.text);
        EXPECT_EQ(problem.has_value(), c.fails);
        if (problem) {
            EXPECT_EQ(*problem, QStringLiteral("SQLite %1 is older than 3.38.0, which the poll "
                                               "query needs")
                                    .arg(c.text));
        }
    }
    // The library this test runs with is one the build accepted.
    EXPECT_EQ(DatabaseQueue::libraryVersionProblem(sqlite3_libversion_number(),
                                                   QString::fromLatin1(sqlite3_libversion())),
              std::nullopt);
}

TEST_F(DatabaseQueueTest, AnEmptyPathIsAnOpenFailure)
{
    path.clear();
    EXPECT_EQ(openError(), "no database path");
}

TEST_F(DatabaseQueueTest, AFileThatIsNoDatabaseFailsAtOpen)
{
    // Sixteen bytes repeated 300 times make a 4800-byte file that is not empty, so its content is
    // rejected, unlike the empty file below.
    home.write("Library/Messages/chat.db", QByteArray("not a database, ").repeated(300));
    EXPECT_EQ(openError(), "SQLite error 26: file is not a database");
}

TEST_F(DatabaseQueueTest, AFolderInPlaceOfTheFileFailsAtOpen)
{
    // A directory where the database file should be cannot be read as one; only the start of the
    // error text is compared.
    QDir().mkpath(path);
    EXPECT_TRUE(openError().startsWith("SQLite error 10: disk I/O error"));
}

TEST_F(DatabaseQueueTest, AnEmptyFileOpensAsAnEmptyDatabaseAndItsQueryFails)
{
    // SQLite takes a zero-length file as a database with no tables, so open succeeds and only the
    // query fails. The size staying 0 shows nothing was written.
    home.write("Library/Messages/chat.db", {});
    auto queue = openQueue();
    ASSERT_TRUE(queue);
    const auto error =
        queue->read([](DatabaseQueue& db) { db.fetchAll(pollQuery(u"15 seconds")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "SQLite error 1: no such table: message");
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST_F(DatabaseQueueTest, TheConnectionRefusesWrites)
{
    // The DELETE fails with the read-only error even though the table exists and holds a row, so
    // the queue's connection cannot write.
    ChatDatabase chat(path);
    chat.insertSms("hello", 0);
    auto queue = openQueue();
    const auto error =
        queue->read([](DatabaseQueue& db) { db.database().exec("DELETE FROM message"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "SQLite error 8: attempt to write a readonly database");
}

TEST_F(DatabaseQueueTest, ReadReturnsWhatTheActionThrowsAsADescription)
{
    ChatDatabase chat(path);
    auto queue = openQueue();
    bool ran = false;
    // A read that throws nothing returns no error, and exceptions become text. A std::exception
    // gives its what(), anything else a fixed phrase, and SQLite errors their code and message.
    EXPECT_EQ(queue->read([&](DatabaseQueue&) { ran = true; }), std::nullopt);
    EXPECT_TRUE(ran);
    EXPECT_EQ(queue->read([](DatabaseQueue&) { throw std::runtime_error("broken archive"); }),
              QString("broken archive"));
    EXPECT_EQ(queue->read([](DatabaseQueue&) { throw 42; }), QString("unknown error"));
    EXPECT_EQ(queue->read([](DatabaseQueue& db) { db.fetchAll("select nonsense"); }),
              QString("SQLite error 1: no such column: nonsense"));
}

// Reads run on the connection's own thread, one after the other in the order handed over; the
// answers come back on the caller's thread, through its event loop, in the same order.
TEST_F(DatabaseQueueTest, ReadAsyncRunsOnTheQueueAndAnswersOnTheCallersThread)
{
    ChatDatabase chat(path);
    chat.insertSms("Your code is 123456", 0);
    auto queue = openQueue();
    const std::thread::id caller = std::this_thread::get_id();
    QObject context;
    // Each read records its thread by index. i is captured by value so the three closures differ;
    // read 1 fetches and read 2 throws.
    std::vector<std::thread::id> ranOn(3);
    std::vector<int> answered;
    std::size_t rows = 0;
    for (int i = 0; i < 3; ++i)
        queue->readAsync(
            &context,
            [&, i](DatabaseQueue& db) {
                ranOn[i] = std::this_thread::get_id();
                if (i == 1)
                    rows = db.fetchAll(pollQuery(u"15 seconds")).size();
                if (i == 2)
                    throw std::runtime_error("broken archive");
            },
            [&, i](const std::optional<QString>& error) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                EXPECT_EQ(error, i == 2 ? std::optional<QString>("broken archive") : std::nullopt);
                answered.push_back(i);
            });
    // Answers are posted to the caller's loop rather than called directly, so none can have
    // arrived before processEvents runs.
    EXPECT_TRUE(answered.empty()); // nothing answers before the caller's loop runs
    QElapsedTimer waited;
    waited.start();
    // Pumps events in 10 ms slices until all three answers arrive or five seconds pass, so a stuck
    // queue fails the test instead of hanging it.
    while (answered.size() < 3 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(answered, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(rows, 1u);
    // Every id equals ranOn[0] and differs from the caller's, so one worker thread ran all three
    // reads.
    for (const std::thread::id id : ranOn) {
        EXPECT_NE(id, caller);
        EXPECT_EQ(id, ranOn[0]);
    }
}

// A read waited for at most a while: answered in time, the caller has the answer; late, the
// answer comes through the caller's event loop instead, once.
TEST_F(DatabaseQueueTest, ReadWithinAnswersInTimeOrLaterThroughTheEventLoop)
{
    ChatDatabase chat(path);
    auto queue = openQueue();
    QObject context;
    std::vector<std::optional<QString>> late;
    auto keepLate = [&](const std::optional<QString>& error) { late.push_back(error); };
    std::optional<QString> error = QString("untouched");

    // With five seconds to spare, both reads finish in time: true comes back and error holds the
    // read's outcome, either none or the thrown text.
    EXPECT_TRUE(queue->readWithin(
        std::chrono::seconds(5), [](DatabaseQueue& db) { db.verify(); }, error, &context,
        keepLate));
    EXPECT_EQ(error, std::nullopt);
    EXPECT_TRUE(queue->readWithin(
        std::chrono::seconds(5), [](DatabaseQueue&) { throw std::runtime_error("no schema"); },
        error, &context, keepLate));
    EXPECT_EQ(error, QString("no schema"));

    error = QString("untouched");
    // The read sleeps 300 ms against a 20 ms wait, so readWithin returns false and leaves error as
    // it was. The thrown text arrives later through keepLate.
    EXPECT_FALSE(queue->readWithin(
        std::chrono::milliseconds(20),
        [](DatabaseQueue&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            throw std::runtime_error("locking protocol");
        },
        error, &context, keepLate));
    EXPECT_EQ(error, QString("untouched"));
    QElapsedTimer waited;
    waited.start();
    while (late.empty() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A further 50 ms of events after the first late answer gives a second delivery the chance to
    // appear, which the one-element expectation would then catch.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(late, (std::vector<std::optional<QString>>{QString("locking protocol")}));
}

// Destroying the queue lets the reads already handed over run (their callers wait for them).
TEST_F(DatabaseQueueTest, ReadsHandedOverStillRunWhenTheQueueGoes)
{
    ChatDatabase chat(path);
    auto queue = openQueue();
    QObject context;
    // Atomic because the worker thread increments it while the test thread reads it after reset().
    std::atomic<int> ran = 0;
    for (int i = 0; i < 5; ++i)
        queue->readAsync(
            &context, [&](DatabaseQueue&) { ++ran; }, [](const std::optional<QString>&) {});
    // reset() must block until the five queued reads have run, since the count is checked right
    // after with no event processing.
    queue.reset();
    EXPECT_EQ(ran, 5);
}

TEST_F(DatabaseQueueTest, FetchAllGivesEveryRowAsAMessageInTheRowsOrder)
{
    ChatDatabase chat(path);
    const qint64 a = chat.insertSms("first", 1);
    const qint64 b = chat.insertSms("second", 2);
    // A default Row with fallback_hash cleared; the fetch below gives it back with neither text
    // nor handle.
    ChatDatabase::Row nullText;
    nullText.fallback_hash = std::nullopt;
    const qint64 c = chat.insert(nullText);
    auto queue = openQueue();
    std::vector<std::shared_ptr<const Message>> messages;
    ASSERT_EQ(
        queue->read([&](DatabaseQueue& db) { messages = db.fetchAll(pollQuery(u"15 seconds")); }),
        std::nullopt);
    // Rows come back in reverse of insertion here: c, then b, then a.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0]->guid, chat.guidOf(c));
    EXPECT_EQ(messages[1]->guid, chat.guidOf(b));
    EXPECT_EQ(messages[2]->guid, chat.guidOf(a));
    EXPECT_FALSE(messages[0]->text);
    EXPECT_FALSE(messages[0]->fallback_hash);
    EXPECT_EQ(messages[1]->text, QString("second"));
    EXPECT_EQ(messages[1]->service, "SMS");
    EXPECT_EQ(messages[1]->fallback_hash, QString("SMS:+15551234567"));
}

// A statement left running would keep its read transaction and pin a WAL snapshot: the next poll
// would not see new rows, and Messages' checkpoints could not pass it.
TEST_F(DatabaseQueueTest, NoStatementStaysActiveAfterAFetchThatSucceededOrFailed)
{
    ChatDatabase chat(path);
    for (int i = 0; i < 3; ++i)
        chat.insertSms("Your code is 123456", i);
    auto queue = openQueue();
    EXPECT_EQ(queue->read([](DatabaseQueue& db) { db.fetchAll(pollQuery(u"15 seconds")); }),
              std::nullopt);
    // Zero busy statements after a good fetch means its read transaction ended with it.
    EXPECT_EQ(busyStatements(queue->database()), 0);

    // The second row cannot become a Message (no guid): the fetch fails in the middle.
    const auto error = queue->read([](DatabaseQueue& db) {
        // union all gives two rows, and the second row's NULL guid makes the Message constructor
        // throw after the first row was stepped. The statement must therefore be reset on that
        // path too.
        db.fetchAll("select 'a' as text, 'SMS' as service, 'g' as guid, 0 as unix_date, '' as "
                    "attributedBody, null as fallback_hash union all select 'b', 'SMS', null, 0, "
                    "'', null");
    });
    EXPECT_TRUE(error);
    EXPECT_EQ(busyStatements(queue->database()), 0);
}

TEST_F(DatabaseQueueTest, EachReadSeesWhatAnotherConnectionCommittedBeforeIt)
{
    ChatDatabase chat(path);
    auto queue = openQueue();
    const QString query = pollQuery(u"15 seconds");
    // Each round inserts one more row through the writing connection, and the read that follows
    // must see all i rows with the newest first.
    for (int i = 1; i <= 5; ++i) {
        const qint64 rowid = chat.insertSms(QString("Your code is %1").arg(100000 + i), 0);
        std::vector<std::shared_ptr<const Message>> messages;
        ASSERT_EQ(queue->read([&](DatabaseQueue& db) { messages = db.fetchAll(query); }),
                  std::nullopt);
        ASSERT_EQ(messages.size(), static_cast<size_t>(i));
        EXPECT_EQ(messages.front()->guid, chat.guidOf(rowid));
    }
    EXPECT_EQ(queue->cachedStatementCount(), 1u); // prepared once, reset after each use
}

TEST_F(DatabaseQueueTest, OpeningAndReadingWriteNothingToTheDatabaseFile)
{
    {
        ChatDatabase chat(path);
        chat.insertSms("Your code is 123456", 0);
    } // the last connection closed: the WAL is checkpointed and removed
    // Bytes and modification time are taken after the writer closed, so any later change could
    // only come from the queue.
    const QByteArray bytes = home.read("Library/Messages/chat.db");
    const QDateTime modified = QFileInfo(path).lastModified();
    {
        auto queue = openQueue();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(queue->read([](DatabaseQueue& db) { db.fetchAll(pollQuery(u"5 minutes")); }),
                      std::nullopt);
    } // and closed again, as the last connection
    // Equal bytes and an unchanged modification time show that three polls and a close wrote
    // nothing, not even a checkpoint.
    EXPECT_EQ(home.read("Library/Messages/chat.db"), bytes);
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);
}

} // namespace
