#include "BadgeReading.h"
#include "ChatDatabase.h"
#include "E2eSupport.h"
#include "TypedStreamBuilder.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

// The whole road of a code, with the real application used as a person would: the popover
// opens by itself on the authorization screen, the folder is granted in the real folder panel,
// Messages (a writer holding the WAL database open) receives an SMS whose code is only in the
// archived body, and within a poll the code is in the tray badge, on the clipboard and pasted
// into the text field the user was in; once its window has passed, it leaves the badge.

namespace {

const QString code = QStringLiteral("482913");

class RoadTest : public ApplicationOnDesktop {
protected:
    // The application's standard output, a line each: the diagnostic lines.
    bool waitForLog(const QString& line, int timeoutMs = 10000)
    {
        return app.process().waitForLine(line, timeoutMs).has_value();
    }

    std::string log()
    {
        return "\napplication's standard output:\n"
               + app.process().lines().join(u'\n').toStdString() + applicationErrors();
    }

    // The authorization screen's one button, where the screen puts it in the popover.
    void clickAllowFolderAccess(const QRect& popover);
};

void RoadTest::clickAllowFolderAccess(const QRect& popover)
{
    const std::vector<QRect> buttons = buttonsFromBottom(desktop.screenshot(), popover);
    ASSERT_FALSE(buttons.empty()) << "no button on the authorization screen";
    desktop.click(buttons.front().center());
}

TEST_P(RoadTest, aCodeOnlyInTheArchivedBodyReachesTheBadgeTheClipboardAndTheFieldThenLeaves)
{
    // Messages' database, held open by its writer for the whole run; one code from long ago
    // that must never show.
    ChatDatabase messages(messagesFolder() + QStringLiteral("/chat.db"));
    messages.insertSms(QStringLiteral("Your code is 111111"), 3600);
    // Automatic paste on before the start, as a user who switched it on earlier.
    UserDefaults(app.settingsFile()).setValue(QStringLiteral("prefPasteAutomatically"), true);

    // A light panel in one run, a dark one in the other.
    const bool lightPanel = GetParam() == Desktop::WindowManager::openbox;
    ASSERT_TRUE(desktop.startTray(lightPanel ? QColor(0xf0, 0xf0, 0xf0) : QColor(0x20, 0x20, 0x20)))
        << desktop.error().toStdString();
    app.start(desktop);
    const auto tray = waitForIconInTray();
    ASSERT_TRUE(tray) << "no icon in the tray" << log();

    // The popover opens by itself, on the authorization screen: nothing is read yet.
    const auto opened = waitForPopover(true);
    screenshot(QStringLiteral("01-authorization-screen"));
    ASSERT_TRUE(opened) << "the popover did not open by itself" << log();
    EXPECT_FALSE(app.process().lines().contains(QStringLiteral("DB is ready!"))) << log();

    // The folder, granted through the real panel: its path typed, then Enter.
    ASSERT_NO_FATAL_FAILURE(clickAllowFolderAccess(opened->geometry));
    const bool panelShown = waitUntil(
        [&] { return desktop.visibleWindow(QStringLiteral("Allow Access")).has_value(); }, 10000);
    screenshot(QStringLiteral("02-folder-panel"));
    ASSERT_TRUE(panelShown) << "no folder panel after a click on \"Allow folder access\"" << log();
    const QStringList badTransients = desktop.windowsTransientForUnshownOnes();
    EXPECT_TRUE(badTransients.isEmpty()) << badTransients.join(u'\n').toStdString();
    desktop.type(messagesFolder());
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForLog(QStringLiteral("file access granted"))) << log();
    ASSERT_TRUE(waitForLog(QStringLiteral("Access granted"))) << log();

    // The code screen replaces it in the same popover, and the watcher starts.
    ASSERT_TRUE(waitForLog(QStringLiteral("DB is ready!"))) << log();
    ASSERT_TRUE(waitForLog(QStringLiteral("Start observing..."))) << log();
    EXPECT_TRUE(desktop.visibleWindow(popoverName).has_value()) << "the popover closed";
    screenshot(QStringLiteral("03-code-screen"));

    // The user goes to a text field of another application and clicks into it; the popover
    // closes.
    ChildProcess& field = desktop.start(QStringLiteral(TQ_PASTE_TARGET));
    ASSERT_TRUE(field.waitForLine(QStringLiteral("focus "), 10000))
        << field.errorOutput().toStdString();
    std::optional<Desktop::Window> fieldWindow;
    ASSERT_TRUE(waitUntil(
        [&] {
            fieldWindow = desktop.visibleWindow(QStringLiteral("tq_paste_target"));
            return fieldWindow.has_value();
        },
        5000))
        << "the field's window is not on the screen";
    desktop.click(fieldWindow->geometry.center());
    EXPECT_FALSE(waitForPopover(false)) << "the popover stayed open when the user went elsewhere";
    screenshot(QStringLiteral("04-field-focused"));

    // And opens the popover again from there: it has the keyboard now.
    desktop.click(tray->center());
    const auto reopened = waitForPopover(true);
    ASSERT_TRUE(reopened) << "a click on the icon did not open the popover" << log();
    EXPECT_TRUE(waitUntil([&] { return desktop.focusWindow() == reopened->id; }, 5000));
    screenshot(QStringLiteral("05-popover-over-field"));

    // The SMS arrives, its code only in the archived body, dated so that its 15 seconds end
    // soon after.
    const QImage badgeBefore = trayImage(*tray);
    ChatDatabase::Row sms;
    sms.text = std::nullopt;
    sms.attributedBody = archivedAttributedString(QStringLiteral("Your verification code is ")
                                                  + code + QStringLiteral(". Do not share it."));
    sms.date = ChatDatabase::secondsAgo(6);
    messages.insert(sms);

    // Within a poll (every 2 s): badge, clipboard, and the field the user was in.
    EXPECT_TRUE(waitUntil([&] { return trayImage(*tray) != badgeBefore; }, 6000))
        << "the badge did not change" << log();
    screenshot(QStringLiteral("06-code-arrived"));
    // The code in the badge stands out from the panel's colour, whichever it is.
    const QImage badge = badgeImage(*tray);
    const BadgeContrast contrast = measureContrast(badge);
    EXPECT_GE(contrast.digits, 4.5);
    EXPECT_GE(contrast.outline, 4.5);
    // The tray, enlarged 4 times with hard pixel edges.
    saveReadmePicture(
        trayImage(*tray).scaled(tray->size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation),
        lightPanel ? QStringLiteral("tray-light-panel") : QStringLiteral("tray-dark-panel"));
    EXPECT_TRUE(waitUntil([&] { return desktop.clipboard() == code; }, 5000))
        << "clipboard holds \"" << desktop.clipboard().toStdString() << "\"" << log();
    EXPECT_TRUE(field.waitForLine(QStringLiteral("text ") + code, 5000))
        << "the field did not get the code; it reported:\n"
        << field.lines().join(u'\n').toStdString() << log();

    // For the README, once: the popover with the code, opened again after the paste (which
    // gives the keyboard back to the field and so closes it).
    if (lightPanel && readmePicturesWanted()) {
        if (!desktop.visibleWindow(popoverName))
            desktop.click(tray->center());
        if (const auto shown = waitForPopover(true)) {
            saveReadmePicture(desktop.screenshot().copy(shown->geometry),
                              QStringLiteral("popover-code-screen"));
        }
    }

    // Its window passes and the badge shows no code again: as before it came.
    EXPECT_TRUE(waitUntil([&] { return trayImage(*tray) == badgeBefore; }, 20000))
        << "the code stayed in the badge" << log();
    screenshot(QStringLiteral("07-code-gone"));

    // The icon still opens and closes the popover.
    if (!desktop.visibleWindow(popoverName)) {
        desktop.click(tray->center());
        EXPECT_TRUE(waitForPopover(true)) << "a click on the icon did not open the popover";
    }
    screenshot(QStringLiteral("08-popover-after"));
    desktop.click(tray->center());
    EXPECT_FALSE(waitForPopover(false)) << "a click on the icon did not close the popover";
    desktop.click(tray->center());
    EXPECT_TRUE(waitForPopover(true)) << "a click on the icon did not open the popover";

    // No code ever goes to standard output.
    for (const QString& line : app.process().lines())
        EXPECT_FALSE(line.contains(code)) << line.toStdString();
    EXPECT_TRUE(app.isRunning());
}

INSTANTIATE_WITH_AND_WITHOUT_WINDOW_MANAGER(RoadTest);

} // namespace
