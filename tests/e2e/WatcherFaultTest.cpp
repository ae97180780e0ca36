#include "Bookmark.h"
#include "ChatDatabase.h"
#include "ChatDatabaseWriterProcess.h"
#include "E2eSupport.h"
#include "UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

// The real application, folder already granted, when the Messages database misbehaves the way
// a desktop makes it: locked by another process, missing at the start, replaced under it. The
// interface keeps answering, and codes reach the clipboard again without anyone clicking.

namespace {

class WatcherFaultTest : public ApplicationOnDesktop {
protected:
    QString messagesFolder() const { return home.filePath(QStringLiteral("Library/Messages")); }
    QString dbPath() const { return messagesFolder() + QStringLiteral("/chat.db"); }

    // The grant the folder panel would have stored at an earlier start.
    void grantMessagesFolder()
    {
        QDir().mkpath(messagesFolder());
        const QUrl folder = QUrl::fromLocalFile(messagesFolder());
        UserDefaults(app.settingsFile())
            .setValue(QStringLiteral("bd_") + folder.toString(), Bookmark::make(folder)->data());
    }

    bool waitForLog(const QString& line, int timeoutMs = 10000)
    {
        return app.process().waitForLine(line, timeoutMs).has_value();
    }
    int linesStartingWith(const QString& prefix)
    {
        const QStringList& lines = app.process().lines();
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
    }
    std::string log()
    {
        return "\napplication's standard output:\n"
               + app.process().lines().join(u'\n').toStdString() + applicationErrors();
    }

    // Clicks the icon and waits for the popover to open or close: the milliseconds it took, or
    // none when it didn't within `timeoutMs`.
    std::optional<qint64> toggleWithIcon(const QRect& tray, int timeoutMs)
    {
        const bool wasShown = desktop.visibleWindow(popoverName).has_value();
        QElapsedTimer clock;
        clock.start();
        desktop.click(tray.center());
        if (!waitUntil([&] { return desktop.visibleWindow(popoverName).has_value() != wasShown; },
                       timeoutMs))
            return std::nullopt;
        return clock.elapsed();
    }
};

// Another process holds the lock bytes of the WAL index for longer than SQLite's own retries
// (about 10 s): the popover keeps answering the icon at once all along, the poll that gives up
// says so, and once the lock goes the next code reaches the clipboard within a poll.
TEST_P(WatcherFaultTest, thePopoverAnswersWhileAnotherProcessHoldsTheDatabaseLocked)
{
    grantMessagesFolder();
    ChatDatabase messages(dbPath());
    ASSERT_TRUE(desktop.startTray()) << desktop.error().toStdString();
    app.start(desktop);
    const auto tray = waitForIconInTray();
    ASSERT_TRUE(tray) << "no icon in the tray" << log();
    ASSERT_TRUE(waitForLog(QStringLiteral("Start observing..."))) << log();
    ASSERT_TRUE(waitForPopover(true)) << "the popover did not open by itself" << log();
    const std::optional<qint64> unlocked = toggleWithIcon(*tray, 5000);
    ASSERT_TRUE(unlocked) << "the icon does not toggle the popover" << log();

    ChatDatabaseWriterProcess holder;
    ASSERT_TRUE(holder.holdWalIndexLock(dbPath()));
    QElapsedTimer held;
    held.start();
    qint64 slowest = 0;
    int clicks = 0;
    while (linesStartingWith(QStringLiteral("Error: ")) == 0 && held.elapsed() < 30000) {
        const std::optional<qint64> answered = toggleWithIcon(*tray, 5000);
        ASSERT_TRUE(answered) << "the popover did not answer a click while the lock was held"
                              << log();
        slowest = std::max(slowest, *answered);
        ++clicks;
        waitUntil([] { return false; }, 300);
    }
    std::printf("popover answered %d clicks under the lock, slowest in %lld ms (%lld ms "
                "unlocked)\n",
                clicks, static_cast<long long>(slowest), static_cast<long long>(*unlocked));
    screenshot(QStringLiteral("01-under-the-lock"));
    EXPECT_TRUE(waitForLog(QStringLiteral("Error: SQLite error 15: locking protocol"), 1000))
        << log();
    EXPECT_GE(clicks, 8);
    // Generous for a loaded machine: a poll on the interface thread held it for about 10 s.
    EXPECT_LT(slowest, 1500);

    ASSERT_EQ(holder.command(QStringLiteral("release")), QStringLiteral("released"));
    messages.insertSms(QStringLiteral("Your code is 370370"), 0);
    EXPECT_TRUE(waitUntil([&] { return desktop.clipboard() == QStringLiteral("370370"); }, 4000))
        << "clipboard holds \"" << desktop.clipboard().toStdString() << "\"" << log();
    EXPECT_TRUE(app.isRunning());
}

// No database at the start (not there yet at login): the application says so once and waits.
// When it comes, observing starts by itself; when another file is renamed over it (a restore),
// the application says so and reads the new one.
TEST_P(WatcherFaultTest, aDatabaseThatComesLateOrIsReplacedIsWatchedWithoutAClick)
{
    grantMessagesFolder();
    ASSERT_TRUE(desktop.startTray()) << desktop.error().toStdString();
    app.start(desktop);
    ASSERT_TRUE(waitForIconInTray()) << "no icon in the tray" << log();
    ASSERT_TRUE(waitForLog(QStringLiteral("exit observing, db not ready"))) << log();
    waitUntil([] { return false; }, 4500); // two tries
    EXPECT_EQ(linesStartingWith(QStringLiteral("Error: ")), 1) << log();

    auto messages = std::make_unique<ChatDatabase>(dbPath());
    messages->insertSms(QStringLiteral("Your code is 121212"), 0); // before: only remembered
    ASSERT_TRUE(waitForLog(QStringLiteral("Start observing..."), 5000)) << log();
    messages->insertSms(QStringLiteral("Your code is 343434"), 0);
    EXPECT_TRUE(waitUntil([&] { return desktop.clipboard() == QStringLiteral("343434"); }, 4000))
        << "clipboard holds \"" << desktop.clipboard().toStdString() << "\"" << log();
    messages.reset();

    const QString restored = messagesFolder() + QStringLiteral("/restored.db");
    {
        ChatDatabase replacement(restored);
    }
    // The old file's WAL files go with it (the application's connection keeps them otherwise).
    QFile::remove(dbPath() + QStringLiteral("-wal"));
    QFile::remove(dbPath() + QStringLiteral("-shm"));
    ASSERT_EQ(
        ::rename(QFile::encodeName(restored).constData(), QFile::encodeName(dbPath()).constData()),
        0);
    ASSERT_TRUE(waitForLog(QStringLiteral("DB file was replaced, reopening..."), 5000)) << log();
    messages = ChatDatabase::openExisting(dbPath());
    messages->insertSms(QStringLiteral("Your code is 565656"), 0);
    EXPECT_TRUE(waitUntil([&] { return desktop.clipboard() == QStringLiteral("565656"); }, 4000))
        << "clipboard holds \"" << desktop.clipboard().toStdString() << "\"" << log();
    EXPECT_EQ(linesStartingWith(QStringLiteral("Error: ")), 1) << log();
    EXPECT_EQ(linesStartingWith(QStringLiteral("DB is ready!")), 2) << log();
    for (const QString& line : app.process().lines())
        EXPECT_FALSE(line.contains(QStringLiteral("3434")) || line.contains(QStringLiteral("5656")))
            << line.toStdString();
    EXPECT_TRUE(app.isRunning());
}

INSTANTIATE_WITH_AND_WITHOUT_WINDOW_MANAGER(WatcherFaultTest);

} // namespace
