#include "ChatDatabase.h"
#include "E2eSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

// The popover used from the keyboard alone, keys typed into the real application: Escape
// closes what is open, innermost first (menu, dialog, then the popover itself), and Tab
// reaches the copy button, which shows its focus and copies on Space and on Return.

namespace {

// The header's height in the popover: menu and dialog show below it, a focused menu button in it.
constexpr int headerBottom = 60;

// The rectangle that holds every pixel in which two images of the same size differ.
QRect changedArea(const QImage& before, const QImage& after)
{
    QRect area;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

class KeyboardTest : public ApplicationOnDesktop {
protected:
    // The code screen with a code in its card that stays for the whole test, and automatic
    // copying off, so that only the copy button puts a code on the clipboard.
    void startOnTheCodeScreen(ChatDatabase& messages, const QString& code)
    {
        grantMessagesFolder();
        UserDefaults settings(app.settingsFile());
        settings.setValue(QStringLiteral("prefCopyToClipboard"), false);
        settings.setValue(QStringLiteral("prefNotificationExpiration"),
                          QStringLiteral("5 minutes"));
        ASSERT_TRUE(desktop.startTray()) << desktop.error().toStdString();
        app.start(desktop);
        ASSERT_TRUE(app.process().waitForLine(QStringLiteral("Start observing..."), 10000))
            << applicationErrors();
        popover = waitForPopover(true);
        ASSERT_TRUE(popover) << "the popover did not open by itself" << applicationErrors();
        ASSERT_TRUE(waitUntil([&] { return desktop.focusWindow() == popover->id; }, 5000))
            << "the popover did not get the keyboard";
        // (What is there at the start is old news: only a message that comes later shows.)
        ASSERT_TRUE(receive(messages, code)) << "the code did not show" << applicationErrors();
    }

    // An SMS with the code arrives; true once the card shows a change within a poll.
    bool receive(ChatDatabase& messages, const QString& code)
    {
        const QImage before = popoverImage();
        messages.insertSms(QStringLiteral("Your code is ") + code);
        return waitUntil([&] { return popoverImage() != before; }, 6000);
    }

    QImage popoverImage() const { return desktop.screenshot().copy(popover->geometry); }
    // What shows below the header: the card, the button and the settings, or a menu or a
    // dialog over them.
    QImage belowHeader() const
    {
        const QImage image = popoverImage();
        return image.copy(0, headerBottom, image.width(), image.height() - headerBottom);
    }

    // Tabs on until a ring shows around the copy button: a change, against the popover with no
    // control focused, as wide as the button and only about as high, below the header. Other
    // controls show smaller marks of focus.
    bool tabToTheCopyButton(const QImage& unfocused)
    {
        for (int tab = 0; tab < 8; ++tab) {
            desktop.key(QStringLiteral("Tab"));
            const bool ring = waitUntil(
                [&] {
                    const QRect change = changedArea(unfocused, popoverImage());
                    return change.width() >= popoverWidth - 2 * 16 && change.height() < 100
                           && change.top() > headerBottom;
                },
                2500);
            if (ring)
                return true;
        }
        return false;
    }

    std::optional<Desktop::Window> popover;
};

TEST_P(KeyboardTest, escapeClosesTheMenuThenTheDialogThenThePopover)
{
    ChatDatabase messages(messagesFolder() + QStringLiteral("/chat.db"));
    ASSERT_NO_FATAL_FAILURE(startOnTheCodeScreen(messages, QStringLiteral("271828")));
    const QImage nothingOpen = belowHeader();

    // Tab reaches the header's menu button first; Space opens its menu.
    desktop.key(QStringLiteral("Tab"));
    desktop.key(QStringLiteral("space"));
    EXPECT_TRUE(waitUntil([&] { return belowHeader() != nothingOpen; }, 3000))
        << "Space on the menu button showed no menu";
    screenshot(QStringLiteral("01-menu"));
    desktop.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return belowHeader() == nothingOpen; }, 3000))
        << "Escape left the menu open";
    EXPECT_TRUE(desktop.visibleWindow(popoverName)) << "Escape closed the popover, not its menu";

    // The menu again; its last entry, "Exit app", asks in a dialog. The keys pass over the
    // version and any disabled entry, and stop at the last.
    desktop.key(QStringLiteral("space"));
    EXPECT_TRUE(waitUntil([&] { return belowHeader() != nothingOpen; }, 3000));
    for (int entry = 0; entry < 4; ++entry)
        desktop.key(QStringLiteral("Down"));
    desktop.key(QStringLiteral("Return"));
    waitUntil([] { return false; }, 500);
    screenshot(QStringLiteral("02-quit-dialog"));
    EXPECT_NE(belowHeader(), nothingOpen) << "no dialog";
    desktop.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return belowHeader() == nothingOpen; }, 3000))
        << "Escape left the dialog open";
    EXPECT_TRUE(desktop.visibleWindow(popoverName)) << "Escape closed the popover, not its dialog";
    EXPECT_TRUE(app.isRunning()) << "Escape answered the dialog with \"Yes, exit\"";

    // Nothing of it open: Escape closes the popover.
    desktop.key(QStringLiteral("Escape"));
    EXPECT_FALSE(waitForPopover(false, 3000)) << "Escape left the popover open";
    screenshot(QStringLiteral("03-closed"));

    // It opens again from the icon, and Escape closes it again.
    const auto tray = desktop.trayGeometry();
    ASSERT_TRUE(tray);
    desktop.click(tray->center());
    ASSERT_TRUE(waitForPopover(true)) << "a click on the icon did not open the popover";
    EXPECT_TRUE(waitUntil([&] { return desktop.focusWindow() == popover->id; }, 5000));
    desktop.key(QStringLiteral("Escape"));
    EXPECT_FALSE(waitForPopover(false, 3000)) << "Escape left the reopened popover open";
    EXPECT_TRUE(app.isRunning());
}

TEST_P(KeyboardTest, theCopyButtonShowsItsFocusAndCopiesOnSpaceAndOnReturn)
{
    ChatDatabase messages(messagesFolder() + QStringLiteral("/chat.db"));
    ASSERT_NO_FATAL_FAILURE(startOnTheCodeScreen(messages, QStringLiteral("314159")));

    ASSERT_TRUE(tabToTheCopyButton(popoverImage())) << "no focus ring around the copy button";
    screenshot(QStringLiteral("01-copy-button-focused"));
    desktop.key(QStringLiteral("space"));
    EXPECT_TRUE(waitUntil([&] { return desktop.clipboard() == QStringLiteral("314159"); }, 3000))
        << "Space did not copy; the clipboard holds \"" << desktop.clipboard().toStdString()
        << "\"";

    // A newer code; once the button is back from "Copied!" (2 s), Return copies that one.
    ASSERT_TRUE(receive(messages, QStringLiteral("161803")));
    waitUntil([] { return false; }, 2500);
    ASSERT_TRUE(tabToTheCopyButton(popoverImage())) << "Tab no longer reaches the copy button";
    desktop.key(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return desktop.clipboard() == QStringLiteral("161803"); }, 3000))
        << "Return did not copy; the clipboard holds \"" << desktop.clipboard().toStdString()
        << "\"";
    screenshot(QStringLiteral("02-copied-with-return"));

    // The keyboard is still the popover's: Escape closes it.
    desktop.key(QStringLiteral("Escape"));
    EXPECT_FALSE(waitForPopover(false, 3000)) << "Escape left the popover open";
}

INSTANTIATE_WITH_AND_WITHOUT_WINDOW_MANAGER(KeyboardTest);

} // namespace
