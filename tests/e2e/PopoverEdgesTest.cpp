#include "ChatDatabase.h"
#include "E2eSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cmath>

// The popover's edges as a person sees them over another application's white window: a thin
// outline all round that stands out from that window, and inside it one colour from the edge to
// the content, in the light and in the dark appearance, at several screen sizes, on the tall
// authorization screen and on the code screen with a code. And the popover stays open when the
// folder grant is confirmed with the mouse: the click on "Allow" is a click on a window of ours,
// even though that window is gone when it is looked at.

namespace {

double luminance(QRgb colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour))
           + 0.0722 * channel(qBlue(colour));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string hex(QRgb colour)
{
    return QColor(colour).name().toStdString();
}

// Whether every pixel of `area` (as far as it is on the screen) is `colour`.
testing::AssertionResult allOneColour(const QImage& screen, const QRect& area, QRgb colour)
{
    const QRect visible = area & screen.rect();
    int stray = 0;
    QPoint first;
    for (int y = visible.top(); y <= visible.bottom(); ++y) {
        for (int x = visible.left(); x <= visible.right(); ++x) {
            if (screen.pixel(x, y) != colour && stray++ == 0)
                first = QPoint(x, y);
        }
    }
    if (stray == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << stray << " pixels are not " << hex(colour) << ", the first "
           << hex(screen.pixel(first)) << " at (" << first.x() << ", " << first.y() << ")";
}

// The popover on the screen: its outline, and the margin inside it all one background colour,
// dark or light as the appearance is.
void expectEdges(const QImage& screen, const QRect& popover, bool dark, const char* where)
{
    SCOPED_TRACE(where);
    const QRgb outline = screen.pixel(popover.left(), popover.center().y());
    const QRect edges[] = {QRect(popover.topLeft(), QSize(popover.width(), 1)),
                           QRect(popover.bottomLeft(), QSize(popover.width(), 1)),
                           QRect(popover.topLeft(), QSize(1, popover.height())),
                           QRect(popover.topRight(), QSize(1, popover.height()))};
    for (const QRect& edge : edges)
        EXPECT_TRUE(allOneColour(screen, edge, outline))
            << "on the edge " << edge.x() << "," << edge.y() << " " << edge.width() << "x"
            << edge.height();
    // It stands out from the white window beside it as a control's edge must (3:1).
    const QPoint beside = popover.left() > 0 ? QPoint(popover.left() - 1, popover.center().y())
                                             : QPoint(popover.right() + 1, popover.center().y());
    const QRgb window = screen.pixel(beside);
    EXPECT_EQ(window, qRgb(255, 255, 255)) << "the window beside the popover is not white";
    EXPECT_GE(contrast(outline, window), 3.0)
        << "outline " << hex(outline) << " on the window's " << hex(window);

    // Inside the outline the 16 px margin all round, and so whatever lies below or beside the
    // content: one colour.
    const QRect inside = popover.adjusted(1, 1, -1, -1);
    const QRgb background = screen.pixel(inside.left() + 3, inside.bottom() - 3);
    EXPECT_NE(background, outline);
    // (Antialiased edges of the content may touch the 16th pixel.)
    constexpr int margin = 14;
    const QRect margins[] = {
        QRect(inside.topLeft(), QSize(inside.width(), margin)),
        QRect(inside.topLeft(), QSize(margin, inside.height())),
        QRect(QPoint(inside.right() - margin + 1, inside.top()), QSize(margin, inside.height())),
        QRect(QPoint(inside.left(), inside.bottom() - margin + 1), QSize(inside.width(), margin))};
    for (const QRect& area : margins)
        EXPECT_TRUE(allOneColour(screen, area, background))
            << "in the margin " << area.x() << "," << area.y() << " " << area.width() << "x"
            << area.height();
    if (dark) {
        // Dark all over: nothing white lifts it.
        EXPECT_LE(std::max({qRed(background), qGreen(background), qBlue(background)}), 0x30)
            << "background " << hex(background);
    } else {
        EXPECT_GE(std::min({qRed(background), qGreen(background), qBlue(background)}), 0xe0)
            << "background " << hex(background);
    }
}

// The folder panel's confirming button: of its two buttons at the bottom right, one above the
// other, the upper.
std::optional<QPoint> allowButtonOfPanel(const Desktop& desktop, std::string& found)
{
    std::optional<Desktop::Window> panel;
    if (!waitUntil(
            [&] {
                panel = desktop.visibleWindow(QStringLiteral("Allow Access"));
                return panel.has_value();
            },
            10000))
        return std::nullopt;
    std::optional<QPoint> allow;
    std::vector<QRect> buttons;
    // Found once its buttons are drawn.
    waitUntil(
        [&] {
            buttons = buttonsFromBottom(desktop.screenshot(), panel->geometry);
            for (std::size_t above = 1; above < buttons.size() && !allow; ++above) {
                // (The gap between two stacked buttons may look like a flat box itself.)
                if (buttons[above].left() == buttons[0].left()
                    && buttons[above].right() == buttons[0].right()
                    && buttons[above].height() >= 14)
                    allow = buttons[above].center();
            }
            return allow.has_value();
        },
        5000);
    for (const QRect& button : buttons)
        found += " " + std::to_string(button.x()) + "," + std::to_string(button.y()) + " "
                 + std::to_string(button.width()) + "x" + std::to_string(button.height());
    return allow;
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
    std::string found;
    const std::optional<QPoint> allow = allowButtonOfPanel(desktop, found);
    if (!allow) {
        desktop.saveScreenshot(QStringLiteral("folder-panel"));
        return "no folder panel with its two buttons; buttons found:" + found;
    }
    desktop.click(*allow);
    if (!app.process().waitForLine(QStringLiteral("Start observing..."), 10000))
        return "the watcher did not start: " + app.process().lines().join(u'\n').toStdString();
    // The panel has gone, and the click on its button has been seen by every part of ours.
    if (!waitUntil([&] { return !desktop.visibleWindow(QStringLiteral("Allow Access")); }, 5000))
        return "the folder panel stayed";
    return {};
}

struct Look {
    Desktop::WindowManager windowManager;
    QSize screen;
    bool dark;
};

std::string lookName(const testing::TestParamInfo<Look>& info)
{
    return nameOf(info.param.windowManager) + "_" + std::to_string(info.param.screen.width()) + "x"
           + std::to_string(info.param.screen.height()) + (info.param.dark ? "_dark" : "_light");
}

class PopoverLookTest : public testing::TestWithParam<Look> {
protected:
    Desktop desktop{currentScreenshotFolder(), GetParam().screen};
    TemporaryHome home;
    TessarquindleProcess app{home};
};

TEST_P(PopoverLookTest, outlinedAndOfOneColourOverAWhiteWindow)
{
    const Look look = GetParam();
    ASSERT_TRUE(desktop.startServer()) << desktop.error().toStdString();
    if (look.windowManager == Desktop::WindowManager::openbox) {
        ASSERT_TRUE(desktop.startWindowManager()) << desktop.error().toStdString();
    }
    // Another application's white window fills the screen behind everything of ours.
    desktop.showPlainWindow(QRect(QPoint(0, 0), look.screen), Qt::white);
    ChatDatabase messages(home.filePath(QStringLiteral("Library/Messages/chat.db")));
    ASSERT_TRUE(desktop.startTray()) << desktop.error().toStdString();
    if (look.dark)
        app.useDarkAppearance();
    app.start(desktop);

    const auto opened = waitForPopover(desktop, true);
    ASSERT_TRUE(opened) << "the popover did not open" << app.process().errorOutput().toStdString();
    // Drawn once its button shows.
    EXPECT_TRUE(waitUntil(
        [&] { return !buttonsFromBottom(desktop.screenshot(), opened->geometry).empty(); }, 5000));
    desktop.saveScreenshot(QStringLiteral("01-authorization-screen"));
    expectEdges(desktop.screenshot(), opened->geometry, look.dark, "authorization screen");

    const std::string failure = grantWithTheMouse(desktop, app, opened->geometry);
    ASSERT_EQ(failure, "");
    // The code screen with a code is taller: the popover grows while it is open.
    messages.insertSms(QStringLiteral("Your code is 482913"), 1);
    std::optional<Desktop::Window> popover;
    const bool grown = waitUntil(
        [&] {
            popover = desktop.visibleWindow(popoverName);
            return popover && popover->geometry.height() > opened->geometry.height();
        },
        8000);
    desktop.saveScreenshot(QStringLiteral("02-code-screen"));
    ASSERT_TRUE(popover) << "the popover closed";
    EXPECT_TRUE(grown) << "no code on the code screen";
    expectEdges(desktop.screenshot(), popover->geometry, look.dark, "code screen");

    // Given another height from outside (only possible without a window manager, which keeps the
    // popover at its fixed size), the window is still filled to its edges.
    if (look.windowManager != Desktop::WindowManager::none)
        return;
    const int taller =
        std::min(popover->geometry.height() + 100, look.screen.height() - popover->geometry.top());
    desktop.runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("windowsize"), QString::number(popover->id),
                     QString::number(popover->geometry.width()), QString::number(taller)});
    std::optional<Desktop::Window> resized;
    ASSERT_TRUE(waitUntil(
        [&] {
            resized = desktop.visibleWindow(popoverName);
            return resized && resized->geometry.height() == taller;
        },
        5000));
    // Drawn at its new size once its bottom edge is the outline's colour.
    const QImage before = desktop.screenshot();
    const QRgb outline = before.pixel(resized->geometry.left(), resized->geometry.top() + 10);
    waitUntil(
        [&] {
            return desktop.screenshot().pixel(resized->geometry.center().x(),
                                              resized->geometry.bottom())
                   == outline;
        },
        3000);
    desktop.saveScreenshot(QStringLiteral("03-made-taller"));
    expectEdges(desktop.screenshot(), resized->geometry, look.dark, "made taller");
}

// Each appearance on a short and on a tall screen, with a window manager and without.
INSTANTIATE_TEST_SUITE_P(
    Looks, PopoverLookTest,
    testing::Values(Look{Desktop::WindowManager::openbox, QSize(1280, 600), true},
                    Look{Desktop::WindowManager::none, QSize(1280, 600), false},
                    Look{Desktop::WindowManager::openbox, QSize(1024, 768), false},
                    Look{Desktop::WindowManager::none, QSize(1024, 768), true},
                    Look{Desktop::WindowManager::openbox, QSize(1920, 1080), false},
                    Look{Desktop::WindowManager::none, QSize(1920, 1080), true}),
    lookName);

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
        // It has the keyboard back from the panel.
        EXPECT_TRUE(waitUntil([&] { return desktop.focusWindow() == kept->id; }, 5000))
            << "the keyboard is on window " << desktop.focusWindow();
        if (attempt < tries)
            app.process().terminate();
    }
    // Clicks elsewhere still close it.
    desktop.click(QPoint(100, Desktop::height - 100));
    EXPECT_FALSE(waitForPopover(false)) << "a click elsewhere left the popover open";
}

INSTANTIATE_WITH_AND_WITHOUT_WINDOW_MANAGER(FolderGrantByMouseTest);

} // namespace
