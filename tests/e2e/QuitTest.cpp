#include "E2eSupport.h"

#include <gtest/gtest.h>

// Leaving the application as a person does: Menu, "Exit app", then the confirmation. Only
// "Yes, exit" ends it, at once and with success, and takes its icon from the tray; "Cancel" and
// a click beside the dialog leave it running.

namespace {

class QuitTest : public ApplicationOnDesktop {
protected:
    // Opens the header menu, chooses "Exit app" and waits for the confirmation to read.
    ::testing::AssertionResult askToQuit(const QRect& popover)
    {
        const char* missing = nullptr;
        if (!clickText(QStringLiteral("Menu"), popover))
            missing = "no Menu button in the popover";
        else if (!clickText(QStringLiteral("Exit app"), popover))
            missing = "no \"Exit app\" in the menu";
        else if (!waitForText(QStringLiteral("Yes, exit"), popover))
            missing = "no confirmation after \"Exit app\"";
        if (!missing)
            return ::testing::AssertionSuccess();
        screenshot(QStringLiteral("failed-to-ask"));
        return ::testing::AssertionFailure() << missing;
    }

    bool trayHoldsAnIcon() const
    {
        const auto tray = desktop.trayGeometry();
        return tray && tray->width() >= 16;
    }
};

TEST_P(QuitTest, onlyYesExitEndsTheApplicationAtOnceAndTakesItsIconAlong)
{
    ASSERT_TRUE(desktop.startTray()) << desktop.error().toStdString();
    app.start(desktop);
    ASSERT_TRUE(waitForIconInTray()) << "no icon in the tray" << applicationErrors();
    const auto opened = waitForPopover(true);
    ASSERT_TRUE(opened) << "the popover did not open by itself" << applicationErrors();
    const QRect popover = opened->geometry;

    ASSERT_TRUE(askToQuit(popover));
    screenshot(QStringLiteral("01-confirmation"));
    ASSERT_TRUE(clickText(QStringLiteral("Cancel"), popover));
    EXPECT_FALSE(waitForText(QStringLiteral("Yes, exit"), popover, false))
        << "\"Cancel\" left the confirmation open";
    EXPECT_FALSE(app.process().waitForExit(1000)) << "\"Cancel\" ended the application";

    // Closed without an answer: a click beside the dialog, in the popover.
    ASSERT_TRUE(askToQuit(popover));
    desktop.click(QPoint(popover.left() + 24, popover.bottom() - 24));
    EXPECT_FALSE(waitForText(QStringLiteral("Yes, exit"), popover, false))
        << "a click beside the confirmation left it open";
    screenshot(QStringLiteral("02-confirmation-closed"));
    EXPECT_FALSE(app.process().waitForExit(1000)) << "closing the confirmation ended it";

    ASSERT_TRUE(askToQuit(popover));
    ASSERT_TRUE(clickText(QStringLiteral("Yes, exit"), popover));
    const std::optional<int> status = app.process().waitForExit(1000);
    screenshot(QStringLiteral("03-after-yes-exit"));
    ASSERT_TRUE(status) << "still running 1 s after \"Yes, exit\"" << applicationErrors();
    EXPECT_EQ(*status, 0) << applicationErrors();
    EXPECT_FALSE(trayHoldsAnIcon()) << "the icon stayed in the tray";
}

INSTANTIATE_WITH_AND_WITHOUT_WINDOW_MANAGER(QuitTest);

} // namespace
