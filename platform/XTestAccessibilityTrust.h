#pragma once

#include "AccessibilityTrust.h"

// Trusted when the application runs on an X11 display that has the XTEST extension, which lets
// any client of the display post synthetic keys. Anything else (Wayland, the offscreen
// platform, no display) cannot be granted from a dialog, so there is no prompt to show.
class XTestAccessibilityTrust final : public AccessibilityTrust {
public:
    bool isProcessTrusted(bool prompt) override;
};
