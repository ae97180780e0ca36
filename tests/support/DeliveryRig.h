#pragma once

#include "FakeAccessibilityTrust.h"
#include "FakeKeyboardEvents.h"
#include "NotificationManager.h"
#include "Pasteboard.h"
#include "TemporaryHome.h"
#include "UserDefaults.h"

// A manager with a settings file of its own that delivers through the real clipboard (the
// in-process one on the offscreen platform) and through fakes for the keyboard and the trust
// check, which cannot otherwise tell what was posted or asked.
struct DeliveryRig {
    TemporaryHome home;
    UserDefaults defaults{home.filePath("defaults.json")};
    FakeKeyboardEvents keyboard;
    FakeAccessibilityTrust trust;
    NotificationManager manager{{defaults, Pasteboard::general(), keyboard, trust}};
};
