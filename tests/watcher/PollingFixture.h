#pragma once

#include "AccessibilityTrust.h"
#include "Bookmark.h"
#include "ChatDatabase.h"
#include "DBFileAccessManager.h"
#include "DatabaseQueue.h"
#include "KeyboardEvents.h"
#include "LogCapture.h"
#include "Message.h"
#include "NotificationManager.h"
#include "NotificationManagerTestAccess.h"
#include "Pasteboard.h"
#include "TemporaryHome.h"
#include "UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A manager watching a real chat.db (WAL) in a temporary home, whose Messages folder it reaches
// through a folder access of that home (no grant stored until grant()), with its log lines
// captured and its change notices counted. Delivery is switched off (prefCopyToClipboard false):
// these tests are about which message the poll hands to extractCode, not about the clipboard.
struct PollingFixture : testing::Test {
    using Access = NotificationManagerTestAccess;

    TemporaryHome home;
    UserDefaults defaults{home.filePath("config/defaults.json")};
    QString dbPath = home.filePath("Library/Messages/chat.db");
    DBFileAccessManager fileAccess{home.path(), defaults};
    LogCapture log;
    std::unique_ptr<ChatDatabase> chat;
    std::unique_ptr<NotificationManager> manager;
    int willChange = 0;
    std::vector<qint64> willChangeAt; // ms on `clock`
    QElapsedTimer clock;

    void SetUp() override
    {
        clock.start();
        chat = std::make_unique<ChatDatabase>(dbPath);
        makeManager();
    }

    void makeManager()
    {
        manager = std::make_unique<NotificationManager>(NotificationManager::Environment{
            defaults, Pasteboard::general(), KeyboardEvents::system(), AccessibilityTrust::system(),
            &fileAccess});
        manager->prefCopyToClipboard.set(false);
        QObject::connect(manager.get(), &NotificationManager::objectWillChange, [this] {
            ++willChange;
            willChangeAt.push_back(clock.elapsed());
        });
    }

    // Stores the grant of the Messages folder, as the folder panel would.
    void grant()
    {
        const QString folder = QFileInfo(dbPath).absolutePath();
        QDir().mkpath(folder);
        defaults.setValue("bd_" + QUrl::fromLocalFile(folder).toString(),
                          Bookmark::make(QUrl::fromLocalFile(folder))->data());
    }
    void open() { Access::openDatabase(*manager, true, dbPath); }
    void observe()
    {
        open();
        ASSERT_TRUE(manager->hasDatabaseQueue()) << log.lines().join(u'\n').toStdString();
        manager->startObserving();
        settle();
    }
    void poll()
    {
        manager->pollMessages(false);
        settle();
    }
    void settle() { ASSERT_TRUE(Access::waitForReads(*manager)) << "a read did not answer"; }

    QString code() const { return manager->lastOTP() ? manager->lastOTP()->code : QString(); }
    QString lastGuid() const
    {
        return manager->lastMessage() ? manager->lastMessage()->guid : QString();
    }

    // Runs the event loop until `done` holds, at most `ms` milliseconds; whether it holds.
    template <typename Condition> static bool runEventLoopUntil(Condition done, int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < ms)
            runEventLoop(20);
        return done();
    }
    // Runs the event loop (the timer's firings) for `ms` milliseconds.
    static void runEventLoop(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
};
