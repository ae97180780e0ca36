#include "AccessibilityTrust.h"
#include "KeyboardEvents.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// On the offscreen platform nothing can reach another application's window, whatever DISPLAY
// says (./test runs these under Xvfb too).
TEST(OffscreenPlatform, IsNotTrustedAndMakesNoKeyEvents)
{
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_FALSE(AccessibilityTrust::system().isProcessTrusted(true));
    EXPECT_FALSE(AccessibilityTrust::system().isProcessTrusted(false));

    KeyboardEvents& keyboard = KeyboardEvents::system();
    const auto source = keyboard.createSource();
    EXPECT_FALSE(source);
    EXPECT_FALSE(keyboard.createPasteKeyEvent(nullptr, KeyboardEvents::Direction::Down));
    EXPECT_FALSE(keyboard.createPasteKeyEvent(nullptr, KeyboardEvents::Direction::Up));
}
