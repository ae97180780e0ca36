#include "E2eSupport.h"

#include <gtest/gtest.h>

#include <csignal>

// Starting the application again, as a person does who forgot it runs: on the same display the
// running one shows its popover and the new start ends, leaving one icon and one watcher (two
// would paste every code twice). An instance killed outright blocks no start; one that hangs
// gets no second beside it; another display is another instance.

namespace {

const QString handOverLine = QStringLiteral("Tessarquindle is running already on this display");

class SingleInstanceTest : public ApplicationOnDesktop {
protected:
    // The first instance with its icon in the tray and its popover closed: the icon's tray.
    std::optional<QRect> startFirstAndCloseItsPopover()
    {
        if (!desktop.startTray())
            return std::nullopt;
        app.start(desktop);
        const auto tray = waitForIconInTray();
        if (!tray || !waitForPopover(true))
            return std::nullopt;
        desktop.click(tray->center());
        if (waitForPopover(false))
            return std::nullopt;
        return tray;
    }

    static std::string output(ChildProcess& process)
    {
        return "\nits standard output:\n" + process.lines().join(u'\n').toStdString()
               + "\nits standard error:\n" + process.errorOutput().toStdString();
    }
};

TEST_P(SingleInstanceTest, aSecondStartShowsTheRunningOneAndEndsWithOneLine)
{
    const auto tray = startFirstAndCloseItsPopover();
    ASSERT_TRUE(tray) << "the first instance did not come up" << applicationErrors();

    // Twice: once with the popover closed, which opens it, once with it open, which keeps it.
    for (const char* popoverBefore : {"closed", "open"}) {
        SCOPED_TRACE(popoverBefore);
        ChildProcess& second = app.startAnother(desktop);
        const std::optional<int> status = second.waitForExit(10000);
        ASSERT_TRUE(status) << "the second start did not end" << output(second);
        EXPECT_EQ(*status, 0) << output(second);
        ASSERT_EQ(second.lines().size(), 1) << output(second);
        EXPECT_TRUE(second.lines().front().startsWith(handOverLine)) << output(second);
        EXPECT_TRUE(waitForPopover(true)) << "the running instance did not show its popover";
        screenshot(QStringLiteral("after-second-start-popover-") + popoverBefore);
        EXPECT_EQ(desktop.trayGeometry(), tray) << "the tray holds another icon";
        EXPECT_TRUE(app.isRunning());
    }
}

TEST_P(SingleInstanceTest, anInstanceKilledOutrightBlocksNoStart)
{
    ASSERT_TRUE(startFirstAndCloseItsPopover())
        << "the first instance did not come up" << applicationErrors();
    app.process().sendSignal(SIGKILL);
    app.process().waitForExit(5000);
    ASSERT_FALSE(app.isRunning());

    ChildProcess& next = app.startAnother(desktop);
    EXPECT_FALSE(next.waitForExit(2000)) << "the start after the kill ended" << output(next);
    EXPECT_TRUE(waitForIconInTray()) << "no icon in the tray" << output(next);
    EXPECT_TRUE(waitForPopover(true)) << "its popover did not open by itself" << output(next);
    screenshot(QStringLiteral("started-after-kill"));
    EXPECT_FALSE(next.lines().join(u'\n').contains(handOverLine)) << output(next);
}

TEST_P(SingleInstanceTest, aStartBesideAHangingInstanceEndsWithoutWaitingForever)
{
    ASSERT_TRUE(startFirstAndCloseItsPopover())
        << "the first instance did not come up" << applicationErrors();
    app.process().sendSignal(SIGSTOP);

    ChildProcess& second = app.startAnother(desktop);
    const std::optional<int> status = second.waitForExit(15000);
    app.process().sendSignal(SIGCONT);
    ASSERT_TRUE(status) << "the start beside a stopped instance did not end" << output(second);
    EXPECT_NE(*status, 0) << output(second);
    EXPECT_TRUE(second.lines().isEmpty()) << output(second);
    EXPECT_TRUE(second.errorOutput().contains(QString::number(app.process().pid())))
        << output(second);
    EXPECT_TRUE(app.isRunning());
}

TEST_P(SingleInstanceTest, anotherDisplayIsAnotherInstance)
{
    app.start(desktop);
    ASSERT_TRUE(waitForPopover(true))
        << "the first instance did not come up" << applicationErrors();

    Desktop otherDesktop(QStringLiteral(TQ_SCREENSHOT_DIR "/e2e/another-display"));
    ASSERT_TRUE(otherDesktop.startServer()) << otherDesktop.error().toStdString();
    ChildProcess& there = app.startAnother(otherDesktop);
    EXPECT_FALSE(there.waitForExit(2000)) << "the start on another display ended" << output(there);
    EXPECT_TRUE(
        waitUntil([&] { return otherDesktop.visibleWindow(popoverName).has_value(); }, 10000))
        << "no popover on the other display" << output(there);
    EXPECT_TRUE(app.isRunning());
}

INSTANTIATE_WITH_AND_WITHOUT_WINDOW_MANAGER(SingleInstanceTest);

} // namespace
