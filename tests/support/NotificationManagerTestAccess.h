#pragma once

#include "NotificationManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

// The tests' door to NotificationManager's private members (it is the manager's friend). One
// definition for every test binary: add members here rather than defining the struct again.
struct NotificationManagerTestAccess {
    static void setLastOTP(NotificationManager& m, std::optional<AuthOTP> otp)
    {
        m.setLastOTP(std::move(otp));
    }
    static void setIsObserving(NotificationManager& m, bool value) { m.setIsObserving(value); }

    static void openDatabase(NotificationManager& m, bool granted, const QString& path)
    {
        m.openDatabase(granted, path);
    }
    static DatabaseQueue* databaseQueue(NotificationManager& m) { return m.m_databaseQueue.get(); }
    static QTimer* timer(NotificationManager& m) { return m.m_timer.get(); }
    // A read is on a connection's thread (a poll's, or a reopening's), or a poll waits for one
    // to answer.
    static bool isReading(NotificationManager& m)
    {
        return m.m_polling || m.m_pollPending || m.m_connecting;
    }
    // Waits until the reads handed to the connection's thread have answered and their walks have
    // run. Only their answers are delivered meanwhile: no timer fires. False when they didn't
    // within `timeoutMs`.
    static bool waitForReads(NotificationManager& m, int timeoutMs = 30000)
    {
        QElapsedTimer waited;
        waited.start();
        while (isReading(m) && waited.elapsed() < timeoutMs) {
            QCoreApplication::sendPostedEvents(&m, QEvent::MetaCall);
            if (!isReading(m))
                break;
            // A poll's read answers within microseconds; a lock can hold it for seconds.
            if (waited.nsecsElapsed() < 2'000'000)
                QThread::yieldCurrentThread();
            else
                QThread::usleep(200);
        }
        return !isReading(m);
    }
};
