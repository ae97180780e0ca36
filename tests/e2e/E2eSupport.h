#pragma once

#include "Desktop.h"
#include "TemporaryHome.h"
#include "TessarquindleProcess.h"

#include <QImage>
#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

// Every end-to-end test runs twice: with a window manager (openbox), and with none, where
// nothing moves the focus or closes a window unless the application does.
std::string windowManagerName(const testing::TestParamInfo<Desktop::WindowManager>& info);
std::string nameOf(Desktop::WindowManager windowManager);

// build/screenshots/e2e/<test>: where the running test keeps what it saw.
QString currentScreenshotFolder();

// Waits until the popover is shown (or hidden) on that desktop; the popover when shown.
std::optional<Desktop::Window> waitForPopover(const Desktop& desktop, bool shown,
                                              int timeoutMs = 10000);

// The push buttons within `area` of a screen image, lowest first, found as a person finds them:
// boxes whose top and bottom edges are straight lines of one colour, 60 to 300 pixels long and
// 8 to 60 pixels apart, on a background of the colour at the area's bottom left.
std::vector<QRect> buttonsFromBottom(const QImage& screen, const QRect& area);

// The real application on a desktop of its own, with a home of its own, and what a person
// sees of it. Screenshots go to build/screenshots/e2e/<test>-<window manager>/.
class ApplicationOnDesktop : public testing::TestWithParam<Desktop::WindowManager> {
protected:
    ApplicationOnDesktop();

    // The X server and, in the openbox run, the window manager.
    void SetUp() override;

    // Waits until the popover is shown (or hidden); the popover when shown.
    std::optional<Desktop::Window> waitForPopover(bool shown, int timeoutMs = 10000);
    // Waits until `text` reads inside `area` (or no longer does); where it reads.
    std::optional<QRect> waitForText(const QString& text, const QRect& area, bool shown = true);
    // Clicks the middle of `text` once it reads inside `area`; whether it did.
    bool clickText(const QString& text, const QRect& area);
    // The tray once it shows our icon.
    std::optional<QRect> waitForIconInTray();
    // The tray's pixels now.
    QImage trayImage(const QRect& tray) const;
    // The badge in the tray's pixels: the box of what differs from the panel's colour in the
    // tray's corner (the tray centres the icon drawing it takes in a window of its own height).
    QImage badgeImage(const QRect& tray) const;
    void screenshot(const QString& name) const;
    // With TQ_README_PICTURES set to a folder: saves `image` there as "<name>.png" with few
    // colours, for the README. Otherwise nothing.
    void saveReadmePicture(const QImage& image, const QString& name) const;
    static bool readmePicturesWanted();
    // The application's standard error, for a failure message.
    std::string applicationErrors();

    // Where the application looks for the Messages database in its home.
    QString messagesFolder() const { return home.filePath(QStringLiteral("Library/Messages")); }
    // Stores the grant for the Messages folder before the start, as an earlier run's folder
    // panel would have: the popover opens on the code screen.
    void grantMessagesFolder();

    Desktop desktop;
    TemporaryHome home;
    TessarquindleProcess app{home};
};

// The popover: the application's window of its display name, at its fixed width.
inline const QString popoverName = QStringLiteral("Tessarquindle");
constexpr int popoverWidth = 372;
constexpr int popoverMinimumHeight = 472;

#define INSTANTIATE_WITH_AND_WITHOUT_WINDOW_MANAGER(fixture)                                       \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Desktops, fixture,                                                                         \
        testing::Values(Desktop::WindowManager::openbox, Desktop::WindowManager::none),            \
        windowManagerName)
