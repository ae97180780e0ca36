// The watcher's cycle through a real chat.db in WAL mode: which messages a poll
// hands to extractCode, what it remembers, when it clears the code, and the timer.
//
// The walk's stops depend on extractCode: these tests expect its real behaviour
// (a code is 4 to 8 digits after the start, a blank or "G-", before a blank, the end or a full
// stop). Every text below is plain: a code of six ASCII digits after a blank, or no digits at all.
#include "AccessibilityTrust.h"
#include "Bookmark.h"
#include "ChatDatabaseWriterProcess.h"
#include "DBFileAccessManager.h"
#include "KeyboardEvents.h"
#include "Pasteboard.h"
#include "PollingFixture.h"
#include "TypedStreamBuilder.h"

#include <QDateTime>
#include <QThread>

#include <SQLiteCpp/Database.h>

#include <map>

namespace {

using Polling = PollingFixture;
using O = NotificationExpirationOptions;

TEST_F(Polling, OpenDatabaseDoesNothingWithoutTheGrant)
{
    Access::openDatabase(*manager, false, dbPath);
    EXPECT_FALSE(manager->hasDatabaseQueue());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(Polling, OpenDatabaseKeepsTheConnectionAndSaysSo)
{
    open();
    EXPECT_TRUE(manager->hasDatabaseQueue());
    EXPECT_EQ(log.lines(), QStringList{"DB is ready!"});
    EXPECT_EQ(willChange, 0);
}

// And keeps trying by itself; without a stored grant silently, the broker having said why at
// initDB.
TEST_F(Polling, StartObservingWithoutAConnectionSaysSoAndKeepsTrying)
{
    chat->insertSms("Your code is 123456", 3);
    manager->startObserving();
    EXPECT_EQ(log.lines(), QStringList{"exit observing, db not ready"});
    EXPECT_FALSE(manager->isObserving());
    ASSERT_NE(Access::timer(*manager), nullptr);
    EXPECT_TRUE(Access::timer(*manager)->isActive());
    runEventLoop(2300);
    EXPECT_EQ(log.lines(), QStringList{"exit observing, db not ready"});
    EXPECT_FALSE(manager->hasDatabaseQueue());
    EXPECT_EQ(willChange, 0);
    EXPECT_FALSE(manager->lastMessage());
}

TEST_F(Polling, FirstPollRemembersACodeWithoutPublishingItAndTheSecondStopsAtIt)
{
    const qint64 rowid = chat->insertSms("Your code is 123456", 5);
    observe();
    EXPECT_EQ(log.lines(), (QStringList{"DB is ready!", "Start observing..."}));
    EXPECT_TRUE(manager->isObserving());
    EXPECT_FALSE(manager->lastOTP());
    EXPECT_EQ(lastGuid(), chat->guidOf(rowid));
    // isObserving only: the first poll found (and kept quiet), the second stopped at lastMessage.
    EXPECT_EQ(willChange, 1);
    ASSERT_NE(Access::timer(*manager), nullptr);
    EXPECT_TRUE(Access::timer(*manager)->isActive());
}

TEST_F(Polling, WithNoSmsInTheWindowBothFirstPollsClear)
{
    chat->insertSms("Your code is 123456", 40); // outside the 15 s window
    observe();
    EXPECT_EQ(willChange, 3); // isObserving, then none from each of the two polls
    EXPECT_FALSE(manager->lastOTP());
    EXPECT_FALSE(manager->lastMessage());
}

TEST_F(Polling, ANewCodeShowsAtTheNextPollAndBecomesLastMessage)
{
    observe();
    const int before = willChange;
    const qint64 rowid = chat->insertSms("Your code is 654321", 0);
    poll();
    EXPECT_EQ(code(), "654321");
    EXPECT_EQ(lastGuid(), chat->guidOf(rowid));
    EXPECT_EQ(willChange, before + 1);
    // The steady state: the next poll stops at lastMessage and changes nothing.
    poll();
    EXPECT_EQ(code(), "654321");
    EXPECT_EQ(willChange, before + 1);
    EXPECT_EQ(log.lines(), (QStringList{"DB is ready!", "Start observing..."}));
}

TEST_F(Polling, OfTwoCodesBetweenPollsTheHigherRowidWinsWhateverTheDates)
{
    observe();
    chat->insertSms("Your code is 111111", 1);
    const qint64 second = chat->insertSms("Your code is 222222", 6); // stored later, dated earlier
    poll();
    EXPECT_EQ(code(), "222222");
    EXPECT_EQ(lastGuid(), chat->guidOf(second));
}

TEST_F(Polling, AMessageWithoutACodeLeavesTheCurrentCode)
{
    observe();
    const qint64 withCode = chat->insertSms("Your code is 246810", 0);
    poll();
    ASSERT_EQ(code(), "246810");
    const int before = willChange;
    chat->insertSms("See you at the station", 0);
    ChatDatabase::Row noText; // text NULL and no archived body: no text at all
    chat->insert(noText);
    poll();
    EXPECT_EQ(code(), "246810");
    EXPECT_EQ(lastGuid(), chat->guidOf(withCode));
    EXPECT_EQ(willChange, before);
}

// Since the text column is often NULL, a code may stand only in the archived body.
TEST_F(Polling, ACodeOnlyInTheArchivedBodyShows)
{
    observe();
    ChatDatabase::Row row;
    row.text = std::nullopt;
    row.attributedBody = archivedAttributedString(QStringLiteral("Your code is 135790"));
    const qint64 rowid = chat->insert(row);
    poll();
    EXPECT_EQ(code(), "135790");
    EXPECT_EQ(lastGuid(), chat->guidOf(rowid));
}

TEST_F(Polling, TheCodeClearsAtTheFirstPollAfterItsMessageLeavesTheWindow)
{
    observe();
    // Dated 13 s ago, so it leaves the 15 s window within two seconds: the query compares whole
    // seconds, and the message is out once unixepoch('now') >= its second + 15.
    const qint64 date = ChatDatabase::secondsAgo(13);
    ChatDatabase::Row row;
    row.text = QStringLiteral("Your code is 975310");
    row.date = date;
    chat->insert(row);
    const qint64 leavesAtMs = (ChatDatabase::unixDate(date) + 15) * 1000;
    poll();
    ASSERT_LT(QDateTime::currentMSecsSinceEpoch(), leavesAtMs) << "the machine was too slow";
    EXPECT_EQ(code(), "975310");

    // Still inside: nothing changes.
    const qint64 justBefore = leavesAtMs - 150 - QDateTime::currentMSecsSinceEpoch();
    if (justBefore > 0)
        QThread::msleep(static_cast<unsigned long>(justBefore));
    const int before = willChange;
    if (QDateTime::currentMSecsSinceEpoch() < leavesAtMs - 50) {
        poll();
        EXPECT_EQ(code(), "975310");
        EXPECT_EQ(willChange, before);
    }

    // Out: the next poll clears it.
    QThread::msleep(static_cast<unsigned long>(
        qMax<qint64>(0, leavesAtMs + 50 - QDateTime::currentMSecsSinceEpoch())));
    poll();
    EXPECT_FALSE(manager->lastOTP());
    EXPECT_EQ(willChange, before + 1);
}

TEST_F(Polling, ShorteningTheWindowClearsAndLengtheningItDoesNotBringTheCodeBack)
{
    manager->prefNotificationExpiration.set(O::oneMinute);
    observe();
    const qint64 rowid = chat->insertSms("Your code is 808080", 40);
    poll();
    ASSERT_EQ(code(), "808080");

    manager->prefNotificationExpiration.set(O::thirtySeconds); // takes effect at the next poll
    EXPECT_EQ(code(), "808080");
    poll();
    EXPECT_FALSE(manager->lastOTP());
    EXPECT_EQ(lastGuid(), chat->guidOf(rowid)); // lastMessage is replaced, never cleared

    const int before = willChange;
    manager->prefNotificationExpiration.set(O::fiveMinutes);
    poll();
    EXPECT_FALSE(manager->lastOTP()); // the walk stops at lastMessage without publishing
    EXPECT_EQ(willChange, before);    // and a stop assigns nothing
}

TEST_F(Polling, MessagesOfTheUserAndOfOtherServicesAreNeverExamined)
{
    observe();
    const int before = willChange;
    auto insert = [&](const QString& service, int fromMe, const QString& text) {
        ChatDatabase::Row row;
        row.service = service;
        row.is_from_me = fromMe;
        row.text = text;
        chat->insert(row);
    };
    insert("SMS", 1, "Your code is 111111");
    insert("iMessage", 0, "Your code is 222222");
    insert("RCS", 0, "Your code is 333333");
    insert("sms", 0, "Your code is 444444");
    poll();
    // Each carries a code: had the walk examined one, it would have stopped there and shown it.
    EXPECT_FALSE(manager->lastOTP());
    EXPECT_FALSE(manager->lastMessage());
    EXPECT_EQ(willChange, before + 1);
}

TEST_F(Polling, OnlyTheHundredNewestRowsOfTheWindowAreExamined)
{
    observe();
    chat->insertSms("Your code is 100100", 2);
    for (int i = 0; i < 100; ++i)
        chat->insertSms("No digits in this one", 1);
    poll();
    EXPECT_FALSE(manager->lastOTP()); // the code is the 101st newest: never seen
    EXPECT_FALSE(manager->lastMessage());

    const qint64 hundredth = chat->insertSms("Your code is 200200", 2);
    for (int i = 0; i < 99; ++i)
        chat->insertSms("No digits in this one", 1);
    poll();
    EXPECT_EQ(code(), "200200"); // the 100th newest: seen
    EXPECT_EQ(lastGuid(), chat->guidOf(hundredth));
}

TEST_F(Polling, AFailedPollLogsAndLeavesTheCodeOnShow)
{
    observe();
    const QString guid = chat->guidOf(chat->insertSms("Your code is 424242", 0));
    poll();
    ASSERT_EQ(code(), "424242");
    log.takeNew();
    const int before = willChange;

    // Another connection takes the table away: the poll's statement fails to run.
    chat->database().exec("ALTER TABLE message RENAME TO message_elsewhere");
    poll();
    poll();
    const QStringList lines = log.takeNew();
    ASSERT_EQ(lines.size(), 2);
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith("Error: ")) << line.toStdString();
        EXPECT_TRUE(line.contains("no such table: message")) << line.toStdString();
    }
    EXPECT_EQ(code(), "424242");
    EXPECT_EQ(lastGuid(), guid);
    EXPECT_EQ(willChange, before);
    EXPECT_TRUE(Access::timer(*manager)->isActive());

    // A later successful poll replaces it.
    chat->database().exec("ALTER TABLE message_elsewhere RENAME TO message");
    chat->insertSms("Your code is 535353", 0);
    poll();
    EXPECT_EQ(code(), "535353");
    EXPECT_TRUE(log.takeNew().isEmpty());
}

// objectWillChange at every poll without a stop, as before every assignment; the views hear of a
// poll only when it changed what they show.
TEST_F(Polling, EveryPollWithoutAStopAssignsNoneAgainAndOnlyChangesReachTheViews)
{
    observe();
    EXPECT_EQ(willChange, 3);
    std::vector<std::string> notified;
    for (const auto& [signal, name] :
         {std::pair{&NotificationManager::lastOTPChanged, "lastOTP"},
          std::pair{&NotificationManager::isObservingChanged, "isObserving"},
          std::pair{&NotificationManager::changeAnnounced, "changeAnnounced"}})
        QObject::connect(manager.get(), signal, [&notified, name] { notified.push_back(name); });
    for (int i = 0; i < 4; ++i)
        poll();
    EXPECT_EQ(willChange, 7);
    EXPECT_TRUE(notified.empty()); // quiet polls: nothing for the views

    chat->insertSms("Your code is 123123", 0);
    poll();
    EXPECT_EQ(notified, std::vector<std::string>{"lastOTP"});
    manager->setPrefNotificationExpirationForViews("30 seconds");
    poll(); // stops at the code: no assignment, nothing announced
    EXPECT_EQ(notified, std::vector<std::string>{"lastOTP"});
    chat->database().exec("DELETE FROM message");
    poll(); // the code goes, and the views hear of the window too
    poll();
    EXPECT_EQ(notified, (std::vector<std::string>{"lastOTP", "lastOTP", "changeAnnounced"}));
    EXPECT_EQ(willChange, 10);
}

TEST_F(Polling, TheTimerPollsEveryTwoSecondsFromScheduling)
{
    observe(); // empty database: every poll announces none, which we time
    ASSERT_EQ(willChange, 3);
    const qint64 scheduled = willChangeAt.back(); // the immediate firing, right after scheduling
    QTimer* timer = Access::timer(*manager);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 2000);
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);

    QElapsedTimer waited;
    waited.start();
    while (willChange < 5 && waited.elapsed() < 8000)
        runEventLoop(100);
    ASSERT_EQ(willChange, 5);
    // On the grid of the scheduling moment; a busy machine (the suite runs tests side by side)
    // may make a firing late, never early.
    EXPECT_GE(willChangeAt[3] - scheduled, 1990);
    EXPECT_LE(willChangeAt[3] - scheduled, 2900);
    EXPECT_GE(willChangeAt[4] - scheduled, 3990);
    EXPECT_LE(willChangeAt[4] - scheduled, 4900);
    EXPECT_EQ(log.lines(), (QStringList{"DB is ready!", "Start observing..."}));
}

TEST_F(Polling, ASecondStartObservingSaysSoAndStartsNoSecondTimer)
{
    observe();
    QTimer* timer = Access::timer(*manager);
    const int before = willChange;
    manager->startObserving();
    EXPECT_EQ(log.lines(), (QStringList{"DB is ready!", "Start observing...",
                                        "Already observing notification"}));
    EXPECT_EQ(Access::timer(*manager), timer);
    EXPECT_EQ(willChange, before); // no isObserving assignment, no poll

    runEventLoop(2600);
    EXPECT_EQ(willChange, before + 1); // one firing of one timer
}

// A Qt timer that falls due while its thread is busy fires once when the thread is free, however
// many intervals went by: Qt's dispatcher checks its timers, it doesn't queue firings. It then
// counts its next step from that late firing.
TEST(QtTimer, FiringsThatFallDueWhileTheThreadIsBusyAreMergedIntoOne)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(200);
    QElapsedTimer clock;
    std::vector<qint64> firings;
    QObject::connect(&timer, &QTimer::timeout, [&] { firings.push_back(clock.elapsed()); });
    clock.start();
    timer.start();
    QThread::msleep(1500); // seven and a half intervals
    const qint64 free = clock.elapsed();
    PollingFixture::runEventLoop(80);
    ASSERT_EQ(firings.size(), 1u);
    EXPECT_LT(firings[0] - free, 60);
    // The next one comes a whole interval after the late firing (at 1700, not at 1600).
    PollingFixture::runEventLoop(250);
    ASSERT_EQ(firings.size(), 2u);
    EXPECT_GE(firings[1] - firings[0], 190);
}

TEST_F(Polling, APollThatFallsDueWhileTheMainThreadIsBusyRunsOnce)
{
    observe();
    const int before = willChange;
    QThread::msleep(4500); // two firings fall due
    runEventLoop(300);
    EXPECT_EQ(willChange, before + 1);
}

// A second process writes the database the way Messages does (WAL, a commit per message) while
// the watcher polls as fast as it can and its timer fires: every poll sees every row committed
// before it, the newest incoming code always wins, and no poll fails.
TEST_F(Polling, AConcurrentWriterProcessIsSeenAtEveryPoll)
{
    chat->close();
    ChatDatabaseWriterProcess writer;
    ASSERT_TRUE(writer.start(dbPath));
    observe();
    log.takeNew();

    std::map<QString, int> incomingCodes; // code -> order of commit
    std::vector<QString> codeOrder;
    bool done = false;
    auto handle = [&](const QString& line) {
        if (line == "done") {
            done = true;
            return;
        }
        const QStringList parts = line.split(' ');
        ASSERT_EQ(parts.size(), 4) << line.toStdString();
        if (parts[2] == "sms-code") {
            incomingCodes[parts[3]] = static_cast<int>(codeOrder.size());
            codeOrder.push_back(parts[3]);
        }
    };
    auto drain = [&] {
        for (QString line = writer.availableLine(); !line.isEmpty(); line = writer.availableLine())
            handle(line);
    };
    // A row can be committed, and seen, before its line reaches us.
    auto waitForReport = [&](const QString& code) {
        while (!incomingCodes.count(code) && !done) {
            const QString line = writer.nextLine(2000);
            if (line.isEmpty())
                return;
            handle(line);
        }
    };
    writer.send("burst 240 12"); // about 3 s
    int polls = 0;
    int lastShown = -1;
    QDeadlineTimer deadline(20000);
    while (!done && !deadline.hasExpired()) {
        drain();
        const int committedBefore = static_cast<int>(codeOrder.size()) - 1;
        poll();
        ++polls;
        if (manager->lastOTP()) {
            const QString shown = manager->lastOTP()->code;
            waitForReport(shown);
            ASSERT_TRUE(incomingCodes.count(shown))
                << "not an incoming SMS code: " << shown.toStdString();
            const int order = incomingCodes[shown];
            EXPECT_GE(order, committedBefore) << "a poll missed rows committed before it";
            EXPECT_GE(order, lastShown);
            lastShown = order;
        } else {
            EXPECT_EQ(committedBefore, -1);
        }
        runEventLoop(5); // let the timer fire when due
    }
    ASSERT_TRUE(done);
    drain();
    poll();
    ASSERT_FALSE(codeOrder.empty());
    EXPECT_EQ(code(), codeOrder.back());
    EXPECT_GT(polls, 50);
    EXPECT_TRUE(log.takeNew().isEmpty()); // no "Error: …" line
    writer.quit();
}

} // namespace

// Setting up the database goes through the stored folder grant: without one the folder access
// says why and nothing is opened; with one the database opens inside that access.
TEST_F(Polling, InitDBOpensTheDatabaseOnlyUnderAStoredGrant)
{
    DBFileAccessManager fileAccess(home.path(), defaults);
    NotificationManager watcher(
        NotificationManager::Environment{defaults, Pasteboard::general(), KeyboardEvents::system(),
                                         AccessibilityTrust::system(), &fileAccess});

    watcher.initDB();
    watcher.startObserving();
    const QStringList refused = log.takeNew();
    ASSERT_EQ(refused.size(), 3);
    EXPECT_EQ(refused[0], "Init DB...");
    EXPECT_TRUE(refused[1].startsWith("Cannot ask for permission"));
    EXPECT_EQ(refused[2], "exit observing, db not ready");
    EXPECT_FALSE(watcher.hasDatabaseQueue());

    const QString messages = home.filePath("Library/Messages");
    defaults.setValue("bd_" + QUrl::fromLocalFile(messages).toString(),
                      Bookmark::make(QUrl::fromLocalFile(messages))->data());
    watcher.initDB();
    EXPECT_EQ(log.takeNew(), (QStringList{"Init DB...", "DB is ready!"}));
    EXPECT_TRUE(watcher.hasDatabaseQueue());
}
