#include "E2eSupport.h"

#include <gtest/gtest.h>

// The tray icon and the popover as a person meets them: the popover opens by itself below the
// icon, every click on the icon opens or closes it, a click elsewhere closes it, and the icon
// comes as soon as a tray does.

namespace {

class TrayPopoverTest : public ApplicationOnDesktop {};

// The window states of the freedesktop.org window manager hints.
const QStringList standardWindowStates = {
    QStringLiteral("_NET_WM_STATE_MODAL"),
    QStringLiteral("_NET_WM_STATE_STICKY"),
    QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"),
    QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"),
    QStringLiteral("_NET_WM_STATE_SHADED"),
    QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"),
    QStringLiteral("_NET_WM_STATE_SKIP_PAGER"),
    QStringLiteral("_NET_WM_STATE_HIDDEN"),
    QStringLiteral("_NET_WM_STATE_FULLSCREEN"),
    QStringLiteral("_NET_WM_STATE_ABOVE"),
    QStringLiteral("_NET_WM_STATE_BELOW"),
    QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION"),
    QStringLiteral("_NET_WM_STATE_FOCUSED"),
};

TEST_P(TrayPopoverTest, opensBelowTheIconByItselfTogglesOnClicksAndClosesOnAClickElsewhere)
{
    ASSERT_TRUE(desktop.startTray()) << desktop.error().toStdString();
    app.start(desktop);

    const auto tray = waitForIconInTray();
    ASSERT_TRUE(tray) << "no icon in the tray" << applicationErrors();
    const auto opened = waitForPopover(true);
    screenshot(QStringLiteral("01-opened-by-itself"));
    ASSERT_TRUE(opened) << "the popover did not open by itself" << applicationErrors();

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
    // Above other windows, and in no state a window manager may not know (Xfce's logs a
    // complaint about each such state at each showing).
    const QStringList states = desktop.windowStates(opened->id);
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_ABOVE")))
        << states.join(u' ').toStdString();
    for (const QString& state : states)
        EXPECT_TRUE(standardWindowStates.contains(state)) << state.toStdString();

    desktop.click(tray->center());
    EXPECT_FALSE(waitForPopover(false)) << "a click on the icon did not close the popover";
    screenshot(QStringLiteral("02-closed-by-icon"));

    desktop.click(tray->center());
    const auto reopened = waitForPopover(true);
    ASSERT_TRUE(reopened) << "a second click on the icon did not open the popover again";
    EXPECT_TRUE(reopened->geometry == popover) << "it opened somewhere else";
    const QStringList badTransients = desktop.windowsTransientForUnshownOnes();
    EXPECT_TRUE(badTransients.isEmpty()) << badTransients.join(u'\n').toStdString();
    screenshot(QStringLiteral("03-reopened-by-icon"));

    desktop.click(QPoint(200, Desktop::height - 100));
    EXPECT_FALSE(waitForPopover(false)) << "a click elsewhere left the popover open";
    screenshot(QStringLiteral("04-closed-by-click-elsewhere"));
    EXPECT_TRUE(app.isRunning());
}

TEST_P(TrayPopoverTest, showsItsIconWhenATrayAppearsAfterIt)
{
    // At login the panel may come up after us.
    app.start(desktop);
    const auto opened = waitForPopover(true);
    screenshot(QStringLiteral("01-no-tray-yet"));
    ASSERT_TRUE(opened) << "without a tray the popover did not open by itself"
                        << applicationErrors();

    ASSERT_TRUE(desktop.startTray()) << desktop.error().toStdString();
    const auto tray = waitForIconInTray();
    screenshot(QStringLiteral("02-tray-started"));
    ASSERT_TRUE(tray) << "the icon did not come to the tray" << applicationErrors();

    // The icon works: it closes the popover, and opens it again, now below itself.
    desktop.click(tray->center());
    EXPECT_FALSE(waitForPopover(false)) << "a click on the icon did not close the popover";
    desktop.click(tray->center());
    const auto reopened = waitForPopover(true);
    screenshot(QStringLiteral("03-opened-from-icon"));
    ASSERT_TRUE(reopened) << "a click on the icon did not open the popover";
    EXPECT_GT(reopened->geometry.top(), tray->bottom());
    EXPECT_TRUE(app.isRunning());
}

INSTANTIATE_WITH_AND_WITHOUT_WINDOW_MANAGER(TrayPopoverTest);

} // namespace
