/*
 * Helpers that let end-to-end tests see and drive the application as a person would, by searching
 * screenshots of a desktop for text, push buttons, the tray icon and the popover window. Each wait
 * polls with waitUntil until what it looks for appears, or goes, or its timeout passes.
 * ApplicationOnDesktop's constructor points the desktop at the running test's screenshot folder.
 * SetUp starts the X server and, for the openbox parameter, the window manager, and the later
 * calls act on that desktop. grantMessagesFolder writes into the settings file, so it comes before
 * the application starts.
 */
#include "E2eSupport.h"

#include "Bookmark.h"
#include "UserDefaults.h"

#include <QDir>
#include <QUrl>

QString currentScreenshotFolder()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised test's name has a '/' before its parameter, and replacing it keeps one
    // folder: "x/openbox" becomes "x-openbox".
    QString name = test ? QString::fromUtf8(test->name()) : QStringLiteral("unnamed");
    name.replace(u'/', u'-');
    return QStringLiteral(TQ_SCREENSHOT_DIR "/e2e/") + name;
}

std::string nameOf(Desktop::WindowManager windowManager)
{
    return windowManager == Desktop::WindowManager::openbox ? "openbox" : "noWindowManager";
}

std::string windowManagerName(const testing::TestParamInfo<Desktop::WindowManager>& info)
{
    return nameOf(info.param);
}

std::optional<Desktop::Window> waitForPopover(const Desktop& desktop, bool shown, int timeoutMs)
{
    std::optional<Desktop::Window> popover;
    waitUntil(
        [&] {
            popover = desktop.visibleWindow(popoverName);
            // The lambda keeps the window from the last poll, so after a timeout the caller still
            // gets what was last seen; when waiting for hidden, that is a popover that stayed.
            return popover.has_value() == shown;
        },
        timeoutMs);
    return popover;
}

std::vector<QRect> buttonsFromBottom(const QImage& screen, const QRect& area)
{
    // The background is sampled 4 px inside the bottom left corner, clear of any outline.
    const QRgb background = screen.pixel(area.left() + 4, area.bottom() - 4);
    // The run of one colour, other than the background, that starts a row's longest stretch.
    const auto edgeIn = [&](int y) -> std::optional<std::pair<int, int>> {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb colour = screen.pixel(x, y);
            if (colour == background)
                continue;
            int end = x;
            while (end + 1 <= area.right() && screen.pixel(end + 1, y) == colour)
                ++end;
            // Only runs 60 to 300 px long count as an edge; for a shorter or longer run the scan
            // jumps past its end and keeps looking in the same row.
            if (end - x + 1 >= 60 && end - x + 1 <= 300)
                return std::pair(x, end);
            x = end;
        }
        return std::nullopt;
    };
    std::vector<QRect> buttons;
    for (int bottom = area.bottom() - 1; bottom > area.top(); --bottom) {
        const auto lower = edgeIn(bottom);
        if (!lower)
            continue;
        // From a bottom edge, the scan looks 8 to 59 rows higher for a row whose first edge spans
        // the same columns. For example, edges spanning 100..220 at rows 500 and 470 give the box
        // (100,470)-(220,500).
        for (int top = bottom - 8; top > bottom - 60 && top > area.top(); --top) {
            if (edgeIn(top) == lower) {
                buttons.push_back(QRect(QPoint(lower->first, top), QPoint(lower->second, bottom)));
                // The scan goes on above the button's top, so buttons never overlap and come
                // lowest first.
                bottom = top;
                break;
            }
        }
    }
    return buttons;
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
    return ::waitForPopover(desktop, shown, timeoutMs);
}

std::optional<QRect> ApplicationOnDesktop::waitForText(const QString& text, const QRect& area,
                                                       bool shown)
{
    std::optional<QRect> found;
    waitUntil(
        [&] {
            found = desktop.findText(text, area);
            return found.has_value() == shown;
        },
        5000);
    return found;
}

bool ApplicationOnDesktop::clickText(const QString& text, const QRect& area)
{
    const auto found = waitForText(text, area);
    if (found)
        desktop.click(found->center());
    return found.has_value();
}

std::optional<QRect> ApplicationOnDesktop::waitForIconInTray()
{
    // The tray grows from nothing to an icon's width once it holds ours.
    std::optional<QRect> tray;
    waitUntil(
        [&] {
            tray = desktop.trayGeometry();
            // A tray narrower than 16 px does not yet hold an icon.
            return tray && tray->width() >= 16;
        },
        10000);
    // After a timeout, a tray that never reached that width counts as not found.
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
            // If no pixel differs from the corner's, box stays null, and QImage::copy of a null
            // rectangle returns the whole tray image.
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
    // The leading newline sets the output apart from the failure text it is appended to.
    return "\napplication's standard error:\n" + app.process().errorOutput().toStdString();
}

void ApplicationOnDesktop::grantMessagesFolder()
{
    QDir().mkpath(messagesFolder());
    const QUrl folder = QUrl::fromLocalFile(messagesFolder());
    // The key is "bd_" followed by the folder's file URL, and the value is that folder's bookmark
    // data.
    UserDefaults(app.settingsFile())
        .setValue(QStringLiteral("bd_") + folder.toString(), Bookmark::make(folder)->data());
}
