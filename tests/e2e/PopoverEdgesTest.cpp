#include "ChatDatabase.h"
#include "E2eSupport.h"

#include <QFile>
#include <gtest/gtest.h>

// The popover stays open when the folder grant is confirmed with the mouse: the click on
// "Allow" is a click on a window of ours, even though that window is gone when it is looked at.

namespace {

// The folder panel's confirming button: of its two buttons at the bottom right, the upper.
std::optional<QPoint> allowButtonOfPanel(const Desktop& desktop)
{
    std::optional<Desktop::Window> panel;
    if (!waitUntil(
            [&] {
                panel = desktop.visibleWindow(QStringLiteral("Allow Access"));
                return panel.has_value();
            },
            10000))
        return std::nullopt;
    std::vector<QRect> buttons;
    // Found once its buttons are drawn.
    waitUntil(
        [&] {
            buttons = buttonsFromBottom(desktop.screenshot(), panel->geometry);
            return buttons.size() >= 2;
        },
        5000);
    if (buttons.size() < 2 || buttons[1].left() != buttons[0].left())
        return std::nullopt;
    return buttons[1].center();
}

// Grants the Messages folder as a person does: "Allow folder access" on the authorization
// screen, then, in the panel that opens at the folder, a click on "Allow". Returns what failed.
std::string grantWithTheMouse(Desktop& desktop, TessarquindleProcess& app, const QRect& popover)
{
    std::vector<QRect> buttons;
    // Found once the popover is drawn.
    waitUntil(
        [&] {
            buttons = buttonsFromBottom(desktop.screenshot(), popover);
            return !buttons.empty();
        },
        5000);
    if (buttons.empty())
        return "no button on the authorization screen";
    desktop.click(buttons.front().center());
    const std::optional<QPoint> allow = allowButtonOfPanel(desktop);
    if (!allow)
        return "no folder panel with its buttons";
    desktop.click(*allow);
    if (!app.process().waitForLine(QStringLiteral("Start observing..."), 10000))
        return "the watcher did not start: " + app.process().lines().join(u'\n').toStdString();
    // The panel has gone, and the click on its button has been seen by every part of ours.
    if (!waitUntil([&] { return !desktop.visibleWindow(QStringLiteral("Allow Access")); }, 5000))
        return "the folder panel stayed";
    return {};
}

class FolderGrantByMouseTest : public ApplicationOnDesktop {};

TEST_P(FolderGrantByMouseTest, aClickOnAllowLeavesThePopoverOpenOnTheCodeScreen)
{
    ChatDatabase messages(home.filePath(QStringLiteral("Library/Messages/chat.db")));
    ASSERT_TRUE(desktop.startTray()) << desktop.error().toStdString();
    // The click lands on the panel as the panel goes away: a matter of moments, so again.
    constexpr int tries = 8;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        QFile::remove(app.settingsFile());
        app.start(desktop);
        const auto opened = waitForPopover(true);
        ASSERT_TRUE(opened) << "the popover did not open" << applicationErrors();

        const std::string failure = grantWithTheMouse(desktop, app, opened->geometry);
        ASSERT_EQ(failure, "") << applicationErrors();
        const auto kept = desktop.visibleWindow(popoverName);
        screenshot(QStringLiteral("try-%1").arg(attempt));
        ASSERT_TRUE(kept) << "the popover closed on the click on \"Allow\"" << applicationErrors();
        // It has the keyboard back from the panel. (Without a window manager the keyboard stays
        // with the desktop once the panel has gone, on either way of confirming.)
        if (GetParam() == Desktop::WindowManager::openbox) {
            EXPECT_TRUE(waitUntil([&] { return desktop.focusWindow() == kept->id; }, 5000));
        }
        if (attempt < tries)
            app.process().terminate();
    }
    // Clicks elsewhere still close it.
    desktop.click(QPoint(100, Desktop::height - 100));
    EXPECT_FALSE(waitForPopover(false)) << "a click elsewhere left the popover open";
}

INSTANTIATE_WITH_AND_WITHOUT_WINDOW_MANAGER(FolderGrantByMouseTest);

} // namespace
