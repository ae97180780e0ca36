#include "Appearance.h"
#include "NotificationManager.h"
#include "NotificationManagerTestAccess.h"
#include "QuickTestSupport.h"
#include "TemporaryHome.h"
#include "TrayBadgeRenderer.h"
#include "UserDefaults.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Access = NotificationManagerTestAccess;

struct Badge : testing::Test {
    TemporaryHome home;
    UserDefaults defaults{home.filePath("defaults.json")};
    NotificationManager manager{defaults};

    // The badge as the tray button holds it: TrayBadge.qml, 48 x 22.
    std::unique_ptr<QuickView> badgeView()
    {
        return std::make_unique<QuickView>(
            QStringLiteral("TrayBadge"),
            QVariantMap{{"notificationManager", QVariant::fromValue(&manager)}}, QSize(48, 22));
    }
};

TEST_F(Badge, WithoutACodeShowsTheDimmedPlaceholder)
{
    auto view = badgeView();
    QQuickItem* text = view->item("badgeText");
    QQuickItem* outline = view->item("badgeOutline");
    ASSERT_TRUE(text && outline);

    EXPECT_EQ(text->property("text").toString(), "000000");
    EXPECT_DOUBLE_EQ(text->opacity(), 0.4);
    EXPECT_DOUBLE_EQ(outline->opacity(), 0.6);
    EXPECT_EQ(colorOf(text), Appearance::shared().primaryTextColor());
    EXPECT_EQ(borderColorOf(outline), Appearance::shared().primaryTextColor());
    saveScreenshot(view->grab(), "badge-none");
    EXPECT_EQ(view->window().rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
}

TEST_F(Badge, ACodeShowsItsDigitsAtFullStrength)
{
    auto view = badgeView();
    Access::setLastOTP(manager, AuthOTP{"4821", std::nullopt});
    QQuickItem* text = view->item("badgeText");
    QQuickItem* outline = view->item("badgeOutline");
    EXPECT_EQ(text->property("text").toString(), "4821");
    EXPECT_DOUBLE_EQ(text->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(outline->opacity(), 1.0);
    saveScreenshot(view->grab(), "badge-4-digits");

    Access::setLastOTP(manager, AuthOTP{"73920561", QStringLiteral("(555) 123-4567")});
    EXPECT_EQ(text->property("text").toString(), "73920561");
    saveScreenshot(view->grab(), "badge-8-digits");

    Access::setLastOTP(manager, std::nullopt);
    EXPECT_EQ(text->property("text").toString(), "000000");
    EXPECT_DOUBLE_EQ(text->opacity(), 0.4);
}

TEST_F(Badge, TextIsSemiboldNotoSansMonoOfTenWithEqualDigits)
{
    auto view = badgeView();
    const QFont font = view->item("badgeText")->property("font").value<QFont>();
    EXPECT_EQ(font.family(), "Noto Sans Mono");
    EXPECT_EQ(font.pixelSize(), 10);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(QFontInfo(font).family(), "Noto Sans Mono") << "is fonts-noto-mono installed?";

    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(u'0');
    for (char16_t digit = u'1'; digit <= u'9'; ++digit)
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QChar(digit)), zero);
}

TEST_F(Badge, OutlineSpansTheOfferedWidthWhateverTheNumberOfDigits)
{
    auto view = badgeView();
    QQuickItem* badge = view->item("trayIconCountView");
    QQuickItem* text = view->item("badgeText");
    QQuickItem* outline = view->item("badgeOutline");

    // 48 less the insets of 1.25 on each side.
    EXPECT_DOUBLE_EQ(badge->width(), 45.5);
    const qreal stroke = 1.25;
    // The stroke is centred on the box's edge: the Rectangle reaches half a line beyond it.
    EXPECT_DOUBLE_EQ(outline->width(), 45.5 + stroke);
    EXPECT_DOUBLE_EQ(borderWidthOf(outline), stroke);
    EXPECT_DOUBLE_EQ(outline->property("radius").toDouble(), 4 + stroke / 2);
    EXPECT_EQ(outline->property("color").value<QColor>().alpha(), 0);
    // Text height plus 3 above and below.
    EXPECT_DOUBLE_EQ(outline->height(), text->implicitHeight() + 6 + stroke);
    // The text stands centred in the box, at its own width.
    const auto centreOf = [](const QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    };
    EXPECT_LE(std::abs(centreOf(text).x() - centreOf(outline).x()), 0.5);
    EXPECT_LE(std::abs(centreOf(text).y() - centreOf(outline).y()), 0.5);

    Access::setLastOTP(manager, AuthOTP{"1234", std::nullopt});
    const qreal fourWide = text->implicitWidth();
    EXPECT_DOUBLE_EQ(outline->width(), 45.5 + stroke);
    Access::setLastOTP(manager, AuthOTP{"9876", std::nullopt});
    EXPECT_DOUBLE_EQ(text->implicitWidth(), fourWide);

    // The badge is centred in the 48 x 22 area.
    EXPECT_DOUBLE_EQ(centreOf(outline).x(), 24);
    EXPECT_DOUBLE_EQ(centreOf(outline).y(), 11);
}

TEST_F(Badge, FollowsTheAppearance)
{
    auto view = badgeView();
    Access::setLastOTP(manager, AuthOTP{"482193", std::nullopt});
    QQuickItem* text = view->item("badgeText");
    QQuickItem* outline = view->item("badgeOutline");
    const QColor light = colorOf(text);
    {
        PaletteScope dark(true);
        EXPECT_TRUE(Appearance::shared().isDark());
        EXPECT_EQ(colorOf(text), PaletteScope::palette(true).color(QPalette::WindowText));
        EXPECT_EQ(borderColorOf(outline), colorOf(text));
        EXPECT_DOUBLE_EQ(text->opacity(), 1.0);
        saveScreenshot(view->grab(), "badge-6-digits-dark");
    }
    EXPECT_FALSE(Appearance::shared().isDark());
    EXPECT_EQ(colorOf(text), light);
}

// ---- Tray icon image ---------------------------------------------------------------------

// The renderer loads the badge from the module itself: a plain engine will do.
struct Renderer : Badge {
    QQmlEngine engine;
};

TEST_F(Renderer, DrawsTheBadgeInItsTrayArea)
{
    TrayBadgeRenderer renderer(manager, engine);
    const QImage none = renderer.image();
    ASSERT_FALSE(none.isNull());
    EXPECT_EQ(none.size() / none.devicePixelRatio(), QSize(48, 22));
    saveScreenshot(none, "tray-icon-none");

    // The corners lie outside the rounded outline: nothing is drawn there.
    EXPECT_EQ(none.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(none.pixelColor(47, 21).alpha(), 0);

    QSignalSpy images(&renderer, &TrayBadgeRenderer::imageChanged);
    Access::setLastOTP(manager, AuthOTP{"482193", std::nullopt});
    ASSERT_EQ(images.size(), 1);
    EXPECT_NE(renderer.image(), none);
    EXPECT_EQ(images.at(0).at(0).value<QImage>(), renderer.image());
    EXPECT_FALSE(renderer.icon().isNull());
    saveScreenshot(renderer.image(), "tray-icon-6-digits");

    // Eight digits of this font take the whole width: the box grows past the tray area.
    Access::setLastOTP(manager, AuthOTP{"73920561", std::nullopt});
    saveScreenshot(renderer.image(), "tray-icon-8-digits");
}

TEST_F(Renderer, DrawsAgainOnlyWhenWhatTheBadgeShowsChanges)
{
    TrayBadgeRenderer renderer(manager, engine);
    QSignalSpy images(&renderer, &TrayBadgeRenderer::imageChanged);

    Access::setLastOTP(manager, std::nullopt); // still none
    Access::setIsObserving(manager, true);
    Access::setIsObserving(manager, true);
    EXPECT_EQ(images.size(), 0);

    Access::setLastOTP(manager, AuthOTP{"482193", std::nullopt});
    EXPECT_EQ(images.size(), 1);
    const QImage withCode = renderer.image();
    // Every poll assigns again; the same digits are the same badge.
    Access::setLastOTP(manager, AuthOTP{"482193", QStringLiteral("(555) 123-4567")});
    Access::setIsObserving(manager, false);
    EXPECT_EQ(images.size(), 1);

    Access::setLastOTP(manager, AuthOTP{"482194", std::nullopt});
    EXPECT_EQ(images.size(), 2);
    EXPECT_NE(renderer.image(), withCode);

    Access::setLastOTP(manager, std::nullopt);
    Access::setLastOTP(manager, std::nullopt);
    EXPECT_EQ(images.size(), 3);

    {
        PaletteScope dark(true);
        EXPECT_EQ(images.size(), 4);
        saveScreenshot(renderer.image(), "tray-icon-none-dark");
    }
    EXPECT_EQ(images.size(), 5);
}

} // namespace
