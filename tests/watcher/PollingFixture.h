#pragma once

#include "ChatDatabase.h"
#include "DatabaseQueue.h"
#include "LogCapture.h"
#include "Message.h"
#include "NotificationManager.h"
#include "NotificationManagerTestAccess.h"
#include "TemporaryHome.h"
#include "UserDefaults.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A manager watching a real chat.db (WAL) in a temporary home, with its log lines captured and
// its change notices counted. Delivery is switched off (prefCopyToClipboard false): these tests
// are about which message the poll hands to extractCode, not about the clipboard.
struct PollingFixture : testing::Test {
    using Access = NotificationManagerTestAccess;

    TemporaryHome home;
    UserDefaults defaults{home.filePath("config/defaults.json")};
    QString dbPath = home.filePath("Library/Messages/chat.db");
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
        manager = std::make_unique<NotificationManager>(defaults);
        manager->prefCopyToClipboard.set(false);
        QObject::connect(manager.get(), &NotificationManager::objectWillChange, [this] {
            ++willChange;
            willChangeAt.push_back(clock.elapsed());
        });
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

    // Runs the event loop (the timer's firings) for `ms` milliseconds.
    static void runEventLoop(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
};
