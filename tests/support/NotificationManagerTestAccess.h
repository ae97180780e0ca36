#pragma once

#include "NotificationManager.h"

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
};
