#include "BadgeReading.h"
#include "E2eSupport.h"

#include <gtest/gtest.h>

// The badge on a real tray of a light and of a dark panel: its outline stands out against
// what lies right beside it, whatever the panel's colour.

namespace {

class TrayBadgeTest : public ApplicationOnDesktop {
protected:
    // The placeholder on a tray of that colour; its grab.
    void checkOn(const QColor& panel);
};

void TrayBadgeTest::checkOn(const QColor& panel)
{
    ASSERT_TRUE(desktop.startTray(panel)) << desktop.error().toStdString();
    app.start(desktop);
    const auto tray = waitForIconInTray();
    ASSERT_TRUE(tray) << "no icon in the tray" << applicationErrors();
    // The panel's colour beside the icon is the one asked for (trayer's tint rounds it).
    const auto nearPanel = [&] {
        const QColor shown = trayImage(*tray).pixelColor(0, 0);
        return std::abs(shown.red() - panel.red()) <= 2
               && std::abs(shown.green() - panel.green()) <= 2
               && std::abs(shown.blue() - panel.blue()) <= 2;
    };
    ASSERT_TRUE(waitUntil(nearPanel, 5000))
        << "the tray shows " << trayImage(*tray).pixelColor(0, 0).name().toStdString();
    // (The placeholder's digits are dimmed to 0.4 by design; its outline, at 0.6, must show.)
    const QImage icon = badgeImage(*tray);
    EXPECT_EQ(icon.width(), icon.height());
    screenshot(QStringLiteral("tray"));
    const BadgeContrast contrast = measureContrast(icon);
    EXPECT_GE(contrast.outline, 4.5);
    EXPECT_TRUE(app.isRunning());
}

TEST_P(TrayBadgeTest, outlineStandsOutOnALightPanel)
{
    checkOn(QColor(0xf0, 0xf0, 0xf0));
}

TEST_P(TrayBadgeTest, outlineStandsOutOnADarkPanel)
{
    checkOn(QColor(0x20, 0x20, 0x20));
}

INSTANTIATE_WITH_AND_WITHOUT_WINDOW_MANAGER(TrayBadgeTest);

} // namespace
