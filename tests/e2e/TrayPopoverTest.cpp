#include "Desktop.h"
#include "E2eSupport.h"
#include "TessarquindleProcess.h"

#include <gtest/gtest.h>

// The real application on a desktop of its own, used as a person would: the tray icon, the
// popover that opens by itself and on clicks, and closes when the user clicks elsewhere.

namespace {

const QString popoverName = QStringLiteral("Tessarquindle");

class TrayPopoverTest : public testing::TestWithParam<Desktop::WindowManager> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.startServer()) << desktop.error().toStdString();
        if (GetParam() == Desktop::WindowManager::openbox) {
            ASSERT_TRUE(desktop.startWindowManager()) << desktop.error().toStdString();
        }
    }

    std::optional<Desktop::Window> waitForPopover(bool shown, int timeoutMs = 10000)
    {
        std::optional<Desktop::Window> popover;
        waitUntil(
            [&] {
                popover = desktop.visibleWindow(popoverName);
                return popover.has_value() == shown;
            },
            timeoutMs);
        return popover;
    }

    // The tray has our icon once it has grown from nothing to an icon's width.
    std::optional<QRect> waitForIconInTray()
    {
        std::optional<QRect> tray;
        waitUntil(
            [&] {
                tray = desktop.trayGeometry();
                return tray && tray->width() >= 16;
            },
            10000);
        return tray;
    }

    std::string failureContext()
    {
        return "\napplication's standard error:\n" + app.process().errorOutput().toStdString();
    }

    Desktop desktop{screenshotFolder(GetParam(), QStringLiteral("tray-popover"))};
    TemporaryHome home;
    TessarquindleProcess app{home};
};

TEST_P(TrayPopoverTest, opensBelowTheIconByItselfTogglesOnClicksAndClosesOnAClickElsewhere)
{
    ASSERT_TRUE(desktop.startTray()) << desktop.error().toStdString();
    app.start(desktop);

    const auto tray = waitForIconInTray();
    ASSERT_TRUE(tray) << "no icon in the tray" << failureContext();
    const auto opened = waitForPopover(true);
    desktop.saveScreenshot(QStringLiteral("01-opened-by-itself"));
    ASSERT_TRUE(opened) << "the popover did not open by itself" << failureContext();

    // Below the icon, as wide as its content, inside the screen.
    const QRect popover = opened->geometry;
    EXPECT_EQ(popover.width(), popoverWidth);
    EXPECT_GE(popover.height(), popoverMinimumHeight);
    EXPECT_GT(popover.top(), tray->bottom());
    EXPECT_LE(popover.top(), tray->bottom() + 8);
    EXPECT_LE(popover.right(), Desktop::width - 1);
    EXPECT_GE(popover.left(), 0);
    // The popover has the keyboard, so its controls take typing.
    EXPECT_TRUE(waitUntil([&] { return desktop.focusWindow() == opened->id; }, 5000))
        << "focus is on window " << desktop.focusWindow() << ", the popover is " << opened->id;

    desktop.click(tray->center());
    EXPECT_FALSE(waitForPopover(false)) << "a click on the icon did not close the popover";
    desktop.saveScreenshot(QStringLiteral("02-closed-by-icon"));

    desktop.click(tray->center());
    const auto reopened = waitForPopover(true);
    ASSERT_TRUE(reopened) << "a second click on the icon did not open the popover again";
    EXPECT_EQ(reopened->geometry, popover) << "it opened somewhere else";
    desktop.saveScreenshot(QStringLiteral("03-reopened-by-icon"));

    desktop.click(QPoint(200, Desktop::height - 100));
    EXPECT_FALSE(waitForPopover(false)) << "a click elsewhere left the popover open";
    desktop.saveScreenshot(QStringLiteral("04-closed-by-click-elsewhere"));
    EXPECT_TRUE(app.isRunning());
}

TEST_P(TrayPopoverTest, showsItsIconWhenATrayAppearsAfterIt)
{
    // At login the panel may come up after us.
    app.start(desktop);
    const auto opened = waitForPopover(true);
    desktop.saveScreenshot(QStringLiteral("01-no-tray-yet"));
    ASSERT_TRUE(opened) << "without a tray the popover did not open by itself" << failureContext();

    ASSERT_TRUE(desktop.startTray()) << desktop.error().toStdString();
    const auto tray = waitForIconInTray();
    desktop.saveScreenshot(QStringLiteral("02-tray-started"));
    ASSERT_TRUE(tray) << "the icon did not come to the tray" << failureContext();

    // The icon works: it closes the popover, and opens it again, now below itself.
    desktop.click(tray->center());
    EXPECT_FALSE(waitForPopover(false));
    desktop.click(tray->center());
    const auto reopened = waitForPopover(true);
    desktop.saveScreenshot(QStringLiteral("03-opened-from-icon"));
    ASSERT_TRUE(reopened);
    EXPECT_GT(reopened->geometry.top(), tray->bottom());
    EXPECT_TRUE(app.isRunning());
}

INSTANTIATE_TEST_SUITE_P(Desktops, TrayPopoverTest,
                         testing::Values(Desktop::WindowManager::openbox,
                                         Desktop::WindowManager::none),
                         windowManagerName);

} // namespace
