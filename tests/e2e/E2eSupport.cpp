#include "E2eSupport.h"

#include <QDir>

namespace {

QString currentScreenshotFolder()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    QString name = test ? QString::fromUtf8(test->name()) : QStringLiteral("unnamed");
    name.replace(u'/', u'-');
    return QStringLiteral(TQ_SCREENSHOT_DIR "/e2e/") + name;
}

} // namespace

std::string windowManagerName(const testing::TestParamInfo<Desktop::WindowManager>& info)
{
    return info.param == Desktop::WindowManager::openbox ? "openbox" : "noWindowManager";
}

ApplicationOnDesktop::ApplicationOnDesktop()
    : desktop(currentScreenshotFolder())
{
}

void ApplicationOnDesktop::SetUp()
{
    ASSERT_TRUE(desktop.startServer()) << desktop.error().toStdString();
    if (GetParam() == Desktop::WindowManager::openbox) {
        ASSERT_TRUE(desktop.startWindowManager()) << desktop.error().toStdString();
    }
}

std::optional<Desktop::Window> ApplicationOnDesktop::waitForPopover(bool shown, int timeoutMs)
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

std::optional<QRect> ApplicationOnDesktop::waitForIconInTray()
{
    // The tray grows from nothing to an icon's width once it holds ours.
    std::optional<QRect> tray;
    waitUntil(
        [&] {
            tray = desktop.trayGeometry();
            return tray && tray->width() >= 16;
        },
        10000);
    if (tray && tray->width() < 16)
        tray.reset();
    return tray;
}

QImage ApplicationOnDesktop::trayImage(const QRect& tray) const
{
    return desktop.screenshot().copy(tray);
}

QImage ApplicationOnDesktop::badgeImage(const QRect& tray) const
{
    const QImage shown = trayImage(tray);
    const QRgb panel = shown.pixel(0, 0);
    QRect box;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) != panel)
                box |= QRect(x, y, 1, 1);
        }
    }
    return shown.copy(box);
}

void ApplicationOnDesktop::screenshot(const QString& name) const
{
    desktop.saveScreenshot(name);
}

bool ApplicationOnDesktop::readmePicturesWanted()
{
    return !qEnvironmentVariableIsEmpty("TQ_README_PICTURES");
}

void ApplicationOnDesktop::saveReadmePicture(const QImage& image, const QString& name) const
{
    if (!readmePicturesWanted())
        return;
    const QString folder = qEnvironmentVariable("TQ_README_PICTURES");
    QDir().mkpath(folder);
    // A palette of at most 256 colours keeps a flat interface picture to a few kilobytes.
    image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither)
        .save(folder + u'/' + name + QStringLiteral(".png"), "PNG", 0);
}

std::string ApplicationOnDesktop::applicationErrors()
{
    return "\napplication's standard error:\n" + app.process().errorOutput().toStdString();
}
