#pragma once

#include "NotificationManager.h"

// What the tests of the views do to the manager that only the watcher does otherwise.
struct NotificationManagerTestAccess {
    static void setLastOTP(NotificationManager& m, std::optional<AuthOTP> otp)
    {
        m.setLastOTP(std::move(otp));
    }
    static void setIsObserving(NotificationManager& m, bool value) { m.setIsObserving(value); }
};
