#include "Popover.h"
#include "AppDelegate.h"
#include "QuickTestSupport.h"
#include "ScopedConfigHome.h"
#include "StatusItem.h"
#include "TemporaryHome.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

// Where the popover hangs and how it follows its content, on the offscreen platform's screen;
// the application delegate's opening, toggling and highlight. (How it closes on a click
// elsewhere, with and without a window manager, the end-to-end tests show on real X servers.)

namespace {

std::unique_ptr<QQuickItem> contentOfSize(qreal width, qreal height)
{
    auto content = std::make_unique<QQuickItem>();
    content->setImplicitWidth(width);
    content->setImplicitHeight(height);
    return content;
}

QRect screen()
{
    return QGuiApplication::primaryScreen()->geometry();
}

// Screen pixels; a coordinate below zero counts from the right or bottom edge of the screen.
struct Placement {
    const char* name;
    QRect anchor;
    Popover::Edge edge;
    QPoint expected; // top-left corner
};

QPoint onScreen(QPoint point)
{
    const QRect room = screen();
    return QPoint(point.x() < 0 ? room.right() + 1 + point.x() : room.left() + point.x(),
                  point.y() < 0 ? room.bottom() + 1 + point.y() : room.top() + point.y());
}

class PopoverPlacement : public testing::TestWithParam<Placement> {};

TEST_P(PopoverPlacement, hangsBesideTheViewInsideTheScreen)
{
    const Placement& p = GetParam();
    ASSERT_GE(screen().width(), 600);
    ASSERT_GE(screen().height(), 550);
    const QRect anchor(onScreen(p.anchor.topLeft()), p.anchor.size());

    Popover popover;
    popover.setContent(contentOfSize(372, 472));
    popover.showRelativeToView([&] { return anchor; }, p.edge);
    EXPECT_TRUE(popover.isShown());
    EXPECT_EQ(popover.window().size(), QSize(372, 472));
    EXPECT_EQ(popover.window().position(), onScreen(p.expected));
    EXPECT_TRUE(screen().contains(popover.window().geometry()));
    popover.performClose();
}

INSTANTIATE_TEST_SUITE_P(
    Views, PopoverPlacement,
    testing::Values(
        // Centred below an icon in the middle of a top panel, flush under it.
        Placement{"centredBelow", QRect(300, 0, 24, 24), Popover::Edge::minY,
                  QPoint(312 - 186, 24)},
        // An icon in the top-right corner: as far right as the screen allows.
        Placement{"clampedRight", QRect(-24, 0, 24, 24), Popover::Edge::minY, QPoint(-372, 24)},
        // An icon in the top-left corner.
        Placement{"clampedLeft", QRect(0, 0, 24, 24), Popover::Edge::minY, QPoint(0, 24)},
        // A panel at the bottom: no room below, so above the icon.
        Placement{"aboveWithoutRoomBelow", QRect(-24, -24, 24, 24), Popover::Edge::minY,
                  QPoint(-372, -24 - 472)}),
    [](const testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

TEST(Popover, anUnknownPlaceOfTheViewPutsItInTheTopRightCornerNotAtThePointer)
{
    QCursor::setPos(screen().topLeft() + QPoint(200, 50));
    Popover popover;
    popover.setContent(contentOfSize(372, 472));
    popover.showRelativeToView([] { return QRect(); }, Popover::Edge::minY);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(popover.window().position(), QPoint(work.right() + 1 - 372, work.top()));
}

TEST(Popover, followsTheSizeOfItsContentAndClosesOnRequest)
{
    Popover popover;
    auto content = contentOfSize(372, 472);
    QQuickItem* item = content.get();
    popover.setContent(std::move(content));
    EXPECT_EQ(popover.window().size(), QSize(372, 472));
    item->setImplicitHeight(530);
    EXPECT_EQ(popover.window().size(), QSize(372, 530));
    EXPECT_EQ(item->size(), QSizeF(372, 530));

    EXPECT_FALSE(popover.isShown());
    popover.showRelativeToView([] { return QRect(100, 0, 24, 24); }, Popover::Edge::minY);
    EXPECT_TRUE(popover.isShown());
    popover.performClose();
    EXPECT_FALSE(popover.isShown());
}

// What shows through translucent content is the window's own colour: the appearance's, never a
// white that would lift a dark background. A one-pixel outline of another colour runs round it.
TEST(Popover, liesOnTheWindowColourOfTheAppearanceWithinAnOutline)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        PaletteScope appearance(dark);
        Popover popover;
        popover.setContent(contentOfSize(100, 80));
        popover.showRelativeToView([] { return QRect(100, 0, 24, 24); }, Popover::Edge::minY);
        const QImage image = popover.window().grabWindow();
        saveScreenshot(image, dark ? QStringLiteral("popover-edges-dark")
                                   : QStringLiteral("popover-edges-light"));
        ASSERT_EQ(image.size(), QSize(100, 80));
        EXPECT_EQ(image.pixelColor(50, 40), windowColor());
        const QColor outline = image.pixelColor(0, 0);
        EXPECT_NE(outline, windowColor());
        for (const QPoint edge : {QPoint(50, 0), QPoint(99, 0), QPoint(0, 40), QPoint(99, 40),
                                  QPoint(0, 79), QPoint(50, 79), QPoint(99, 79)})
            EXPECT_EQ(image.pixelColor(edge), outline) << edge.x() << "," << edge.y();
        EXPECT_EQ(image.pixelColor(1, 1), windowColor());
        EXPECT_EQ(image.pixelColor(98, 78), windowColor());
        // Light on dark, dark on light.
        EXPECT_EQ(outline.lightness() > windowColor().lightness(), dark);
    }
}

TEST(AppDelegate, opensThePopoverByItselfThenEveryActionTogglesIt)
{
    TemporaryHome home;
    const ScopedConfigHome configHome(home.filePath(QStringLiteral(".config")));
    AppDelegate delegate;
    EXPECT_EQ(delegate.popover(), nullptr);
    EXPECT_EQ(delegate.trayIconStatusItem(), nullptr);

    delegate.applicationDidFinishLaunching();
    ASSERT_NE(delegate.popover(), nullptr);
    ASSERT_NE(delegate.trayIconStatusItem(), nullptr);
    Popover& popover = *delegate.popover();
    QQuickItem* content = popover.content();
    ASSERT_NE(content, nullptr) << "the main view did not load";
    EXPECT_EQ(popover.window().width(), 372);
    EXPECT_GE(popover.window().height(), 472);
    EXPECT_FALSE(popover.isShown());
    EXPECT_FALSE(delegate.isStatusItemHighlighted());

    // Not before the opening delay, but then by itself.
    QTest::qWait(AppDelegate::openingDelayMs / 2);
    EXPECT_FALSE(popover.isShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return popover.isShown(); }, 2000));
    EXPECT_EQ(popover.behavior(), Popover::Behavior::transient);
    EXPECT_TRUE(delegate.isStatusItemHighlighted());

    // Each click toggles; the highlight stays; the content is the one made at launch.
    delegate.menuButtonActionWithSender(delegate.trayIconStatusItem());
    EXPECT_FALSE(popover.isShown());
    EXPECT_TRUE(delegate.isStatusItemHighlighted());
    popover.setBehavior(Popover::Behavior::applicationDefined);
    delegate.menuButtonActionWithSender(delegate.trayIconStatusItem());
    EXPECT_TRUE(popover.isShown());
    EXPECT_EQ(popover.behavior(), Popover::Behavior::transient) << "set before every showing";
    EXPECT_EQ(popover.content(), content);
    popover.performClose();
}

TEST(AppDelegate, openingThePopoverLeavesAnOpenOneOpen)
{
    TemporaryHome home;
    const ScopedConfigHome configHome(home.filePath(QStringLiteral(".config")));
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.popover()->isShown(); }, 2000));
    delegate.popover()->performClose();

    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        delegate.openPopover();
        EXPECT_TRUE(delegate.popover()->isShown());
        EXPECT_EQ(delegate.popover()->behavior(), Popover::Behavior::transient);
    }
    delegate.popover()->performClose();
}

TEST(AppDelegate, aClickWithinTheOpeningDelayIsUndoneByTheOpeningClick)
{
    TemporaryHome home;
    const ScopedConfigHome configHome(home.filePath(QStringLiteral(".config")));
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.menuButtonActionWithSender(delegate.trayIconStatusItem());
    EXPECT_TRUE(delegate.popover()->isShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate.popover()->isShown(); }, 2000));
}

} // namespace
