/*
 * Tests the tray badge that shows the latest one-time code held by a NotificationManager, first as
 * a QML view and then as the images TrayBadgeRenderer draws for the tray. The Badge fixture builds
 * a manager over user defaults in a temporary home. Each test pushes codes into the manager
 * through NotificationManagerTestAccess and then reads the view's digit items back, sorted by
 * their repeater index. The view tests cover placeholder dimming, the font, a two-row layout on
 * whole pixels, scaling with the square and appearance changes. The renderer tests cover exact
 * images per size, redrawing only on real changes, and contrast against light and dark panels.
 */
#include "Appearance.h"
#include "BadgeReading.h"
#include "NotificationManager.h"
#include "NotificationManagerTestAccess.h"
#include "QuickTestSupport.h"
#include "TemporaryHome.h"
#include "TrayBadgeRenderer.h"
#include "UserDefaults.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Access = NotificationManagerTestAccess;

// Member order matters: home must exist before defaults opens a file inside it, and manager is
// built from defaults, so defaults must come first; destruction runs in reverse.
struct Badge : testing::Test {
    TemporaryHome home;
    UserDefaults defaults{home.filePath("defaults.json")};
    NotificationManager manager{defaults};

    // The badge at one of the square sizes a tray gives its icons.
    std::unique_ptr<QuickView> badgeView(int side = 22)
    {
        // The view gets the manager and the side as initial properties and a window of exactly
        // side by side, so the layout is measured at the size a tray would ask for.
        return std::make_unique<QuickView>(
            QStringLiteral("TrayIconCountView"),
            QVariantMap{{"notificationManager", QVariant::fromValue(&manager)}, {"side", side}},
            QSize(side, side));
    }

    // Picks the digit items out of the root's visual children by object name and sorts them by
    // their index property. After sorting, a digit's position in the list equals its position in
    // the code whatever the child order, and later checks rely on items[0] being the first digit.
    static QList<QQuickItem*> digits(const QuickView& view)
    {
        // (A Repeater's items are children of the item it stands in, not QObject children.)
        QList<QQuickItem*> found;
        for (QQuickItem* child : view.root()->childItems())
            if (child->objectName() == QLatin1String("badgeDigit"))
                found << child;
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->property("index").toInt() < b->property("index").toInt();
        });
        return found;
    }
    // Joins the digits' text in index order, so four items showing 4, 8, 2 and 1 give "4821"; with
    // no digit items the result is an empty string.
    static QString shownDigits(const QuickView& view)
    {
        QString text;
        for (const QQuickItem* digit : digits(view))
            text += digit->property("text").toString();
        return text;
    }
};

// With no code the badge shows six zeros at 0.4 opacity inside an outline at 0.6. Setting a code
// brings both to full opacity, and clearing it returns the placeholder, so the same view follows
// the manager live without being rebuilt.
TEST_F(Badge, WithoutACodeShowsTheDimmedPlaceholder)
{
    auto view = badgeView();
    QQuickItem* outline = view->item("badgeOutline");
    EXPECT_EQ(shownDigits(*view), "000000");
    for (const QQuickItem* digit : digits(*view)) {
        EXPECT_DOUBLE_EQ(digit->opacity(), 0.4);
        EXPECT_EQ(colorOf(digit), Appearance::shared().primaryTextColor());
    }
    EXPECT_DOUBLE_EQ(outline->opacity(), 0.6);
    EXPECT_EQ(borderColorOf(outline), Appearance::shared().primaryTextColor());
    EXPECT_EQ(view->window().rendererInterface()->graphicsApi(), QSGRendererInterface::Software);

    // A four-digit code replaces the six-zero placeholder outright, so the number of digit items
    // follows the code's length.
    Access::setLastOTP(manager, AuthOTP{"4821", std::nullopt});
    EXPECT_EQ(shownDigits(*view), "4821");
    for (const QQuickItem* digit : digits(*view))
        EXPECT_DOUBLE_EQ(digit->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(outline->opacity(), 1.0);

    Access::setLastOTP(manager, std::nullopt);
    EXPECT_EQ(shownDigits(*view), "000000");
    EXPECT_DOUBLE_EQ(digits(*view).first()->opacity(), 0.4);
}

// Equal advances for '0' through '9' give every digit the same width, which the layout test's
// single pitch between neighbours relies on. QFontInfo checks the family that was actually
// resolved, not just the one requested, so a missing font fails here rather than showing up as
// layout drift.
TEST_F(Badge, DigitsAreSemiboldNotoSansMonoWithEqualAdvances)
{
    auto view = badgeView();
    const QFont font = digits(*view).first()->property("font").value<QFont>();
    EXPECT_EQ(font.family(), "Noto Sans Mono");
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(QFontInfo(font).family(), "Noto Sans Mono") << "is fonts-noto-mono installed?";

    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(u'0');
    for (char16_t digit = u'1'; digit <= u'9'; ++digit)
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QChar(digit)), zero);
}

// Two rows, the first the longer; every digit on whole pixels, one pitch apart, inside the
// outline; the outline the same whatever the number of digits.
TEST_F(Badge, LaysTheDigitsOutInTwoRowsOnWholePixelsInsideTheOutline)
{
    struct Case {
        QString code;
        int firstRow;
    };
    // firstRow is how many digits the top row holds, the larger half: 4 digits give 2, 6 give 3,
    // and both 7 and 8 give 4.
    const Case cases[] = {{"4821", 2}, {"482193", 3}, {"7392056", 4}, {"73920561", 4}};
    // Every side the renderer draws is checked. The outline rectangle is taken before any code is
    // set and serves as the reference that every case must match unchanged.
    for (const int side : TrayBadgeRenderer::sides) {
        auto view = badgeView(side);
        QQuickItem* outline = view->item("badgeOutline");
        const QRectF outlineRect(outline->position(), outline->size());
        const qreal stroke = borderWidthOf(outline);
        // inside is the area within the stroke: an outline at (1,1) of 20 by 20 with a stroke of 1
        // gives (2,2) of 18 by 18.
        const QRectF inside = outlineRect.adjusted(stroke, stroke, -stroke, -stroke);
        // Zero marks that no earlier case exists at this side, so the first case is not compared.
        int previousPixelSize = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 px").arg(c.code).arg(side).toStdString());
            Access::setLastOTP(manager, AuthOTP{c.code, std::nullopt});
            ASSERT_EQ(shownDigits(*view), c.code);
            EXPECT_EQ(QRectF(outline->position(), outline->size()), outlineRect);

            const QList<QQuickItem*> items = digits(*view);
            // The first and last digits give the two rows' positions, since in every case here the
            // top row holds at least two digits and the bottom row at least one.
            const qreal rowY[2] = {items.first()->y(), items.last()->y()};
            EXPECT_GT(rowY[1], rowY[0]);
            // The pitch comes from the first two digits, which both lie on the top row because
            // every firstRow here is at least 2.
            const qreal pitch = items[1]->x() - items[0]->x();
            for (int i = 0; i < items.size(); ++i) {
                const QQuickItem* digit = items[i];
                // An index below firstRow means the top row: for "482193", digits 0 to 2 are on
                // top and 3 to 5 below.
                const int row = i < c.firstRow ? 0 : 1;
                EXPECT_EQ(digit->y(), rowY[row]) << "digit " << i;
                // An x equal to its rounding puts the digit's left edge on a whole pixel; the
                // baseline, taken as y plus the item's baselineOffset, is held to the same rule.
                EXPECT_EQ(digit->x(), std::round(digit->x())) << "digit " << i;
                const qreal baseline = digit->y() + digit->property("baselineOffset").toReal();
                EXPECT_EQ(baseline, std::round(baseline)) << "digit " << i;
                // The first digit of the bottom row is skipped because it starts a new row instead
                // of following the last top digit. Every other neighbour must be exactly one pitch
                // apart, so both rows share the pitch.
                if (i > 0 && i != c.firstRow) {
                    EXPECT_EQ(digit->x() - items[i - 1]->x(), pitch) << "digit " << i;
                }
                // The ink of the digit, not its line box, lies inside the outline.
                const QFontMetricsF metrics(digit->property("font").value<QFont>());
                // tightBoundingRect is relative to the baseline origin, so shifting it by the
                // digit's x and baseline puts the ink in the view's coordinates.
                const QRectF ink = metrics.tightBoundingRect(digit->property("text").toString())
                                       .translated(digit->x(), baseline);
                EXPECT_TRUE(inside.contains(ink)) << "digit " << i;
            }
            // The cases run from fewer to more digits, so the root's pixelSize may shrink or stay
            // the same from one case to the next but must not grow.
            const int pixelSize = view->root()->property("pixelSize").toInt();
            if (previousPixelSize > 0) {
                EXPECT_LE(pixelSize, previousPixelSize) << "more digits, no larger";
            }
            previousPixelSize = pixelSize;
        }
    }
}

// The code is set before the views are made, so both pick it up at creation. At 6 px for side 22,
// side 44 must give at least 11 px, allowing one pixel of rounding against exact doubling, and the
// outline stroke goes from 1 to 2.
TEST_F(Badge, GrowsWithTheSquare)
{
    Access::setLastOTP(manager, AuthOTP{"73920561", std::nullopt});
    auto normal = badgeView(22);
    auto doubled = badgeView(44);
    const int normalSize = normal->root()->property("pixelSize").toInt();
    const int doubledSize = doubled->root()->property("pixelSize").toInt();
    EXPECT_GE(normalSize, 6);
    EXPECT_GE(doubledSize, 2 * normalSize - 1);
    EXPECT_EQ(borderWidthOf(normal->item("badgeOutline")), 1);
    EXPECT_EQ(borderWidthOf(doubled->item("badgeOutline")), 2);
}

// Plate and digits must reach a contrast of at least 15 in both appearances. PaletteScope switches
// the application to dark only for its block, and once it ends the digit colour must be the light
// one seen before.
TEST_F(Badge, FollowsTheAppearanceOnAPlateOfTheOtherColour)
{
    auto view = badgeView();
    Access::setLastOTP(manager, AuthOTP{"482193", std::nullopt});
    QQuickItem* digit = digits(*view).first();
    QQuickItem* outline = view->item("badgeOutline");
    QQuickItem* plate = view->item("badgePlate");
    const QColor light = colorOf(digit);
    EXPECT_GE(contrastRatio(colorOf(plate), light), 15);
    {
        PaletteScope dark(true);
        EXPECT_TRUE(Appearance::shared().isDark());
        digit = digits(*view).first();
        EXPECT_EQ(colorOf(digit), PaletteScope::palette(true).color(QPalette::WindowText));
        EXPECT_EQ(borderColorOf(outline), colorOf(digit));
        EXPECT_GE(contrastRatio(colorOf(plate), colorOf(digit)), 15);
        EXPECT_DOUBLE_EQ(digit->opacity(), 1.0);
    }
    EXPECT_FALSE(Appearance::shared().isDark());
    EXPECT_EQ(colorOf(digits(*view).first()), light);
}

// ---- Tray icon image ---------------------------------------------------------------------

// The renderer loads the badge from the module itself: a plain engine will do.
struct Renderer : Badge {
    QQmlEngine engine;
};

// Each side's pixmap from the icon must equal renderer.image(side) pixel for pixel. It is
// converted to the drawn image's format first so that the comparison is between pixels, not
// between formats.
TEST_F(Renderer, HoldsAnExactDrawingForEachTraySize)
{
    TrayBadgeRenderer renderer(manager, engine);
    Access::setLastOTP(manager, AuthOTP{"73920561", std::nullopt});
    const QIcon icon = renderer.icon();
    ASSERT_FALSE(icon.isNull());
    for (const int side : TrayBadgeRenderer::sides) {
        SCOPED_TRACE(side);
        const QImage drawn = renderer.image(side);
        ASSERT_EQ(drawn.size(), QSize(side, side));
        // At the size in device pixels whatever the screen's scale, and, where that is 1, as
        // the plain size too.
        EXPECT_EQ(icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(drawn.format()),
                  drawn);
        // Only at a device pixel ratio of 1 does a plain pixmap request of this size come back at
        // exactly the drawn size.
        if (qApp->devicePixelRatio() == 1) {
            EXPECT_EQ(icon.pixmap(QSize(side, side)).toImage().convertToFormat(drawn.format()),
                      drawn);
        }
        // Transparent outside the rounded plate, the plate opaque in the middle of each side.
        EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(drawn.pixelColor(side / 2, 0).alpha(), 255);
        saveScreenshot(drawn, QStringLiteral("tray-icon-8-digits-%1").arg(side));
    }
    // An unlisted side such as 23 gives a null image, and image() with no argument gives the
    // drawing at the ordinary side.
    EXPECT_TRUE(renderer.image(23).isNull());
    EXPECT_EQ(renderer.image(), renderer.image(TrayBadgeRenderer::ordinarySide));
}

// imageChanged fires only when the drawn badge differs. Toggling observation, setting none again
// or reassigning the same digits with a second field adds nothing. New digits, clearing the code,
// entering dark and leaving it add one each, for a total of 5 here. The signal's argument equals
// what image() returns afterwards.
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
    EXPECT_EQ(images.at(0).at(0).value<QImage>(), withCode);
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
    }
    EXPECT_EQ(images.size(), 5);
}

// Panel backgrounds onto which the icon is composited before it is read or measured.
const QColor lightPanel(0xf0, 0xf0, 0xf0);
const QColor darkPanel(0x20, 0x20, 0x20);

// What a person reads off the tray: tesseract, digits only, on the icon enlarged 8 times.
// Disabled: the English model of tesseract-ocr-eng reads only 2 of these 10 (the placeholder
// and 482193 at 44 px); it takes this font's dotted zero for an 8 and drops the first digit of
// a row at 22 px. Run it with --gtest_also_run_disabled_tests; the enlarged grabs it reads are
// in build/screenshots/tray-icon-<digits>-<side>@8x.png.
TEST_F(Renderer, DISABLED_DigitsReadBackInOrderAtOrdinaryAndDoubleScale)
{
    TrayBadgeRenderer renderer(manager, engine);
    // nullopt stands for no code; its expected reading is the six-zero placeholder.
    const std::optional<QString> codes[] = {std::nullopt, QStringLiteral("4821"),
                                            QStringLiteral("482193"), QStringLiteral("7392056"),
                                            QStringLiteral("73920561")};
    for (const auto& code : codes) {
        Access::setLastOTP(manager,
                           code ? std::optional(AuthOTP{*code, std::nullopt}) : std::nullopt);
        const QString expected = code.value_or(QStringLiteral("000000"));
        for (const int side : {22, 44}) {
            const QImage shown = onPanel(renderer.image(side), lightPanel);
            saveScreenshot(shown, QStringLiteral("tray-icon-%1-%2").arg(expected).arg(side));
            EXPECT_EQ(readDigits(shown, lightPanel), expected) << "at " << side << " px";
        }
    }
}

// Ink against what lies right behind it, on a light and a dark panel, in either appearance.
TEST_F(Renderer, StandsOutOnLightAndDarkPanelsInEitherAppearance)
{
    // Both the digits and the outline must reach 4.5 against what lies behind them, for every
    // pairing of appearance, panel and side.
    TrayBadgeRenderer renderer(manager, engine);
    Access::setLastOTP(manager, AuthOTP{"73920561", std::nullopt});
    for (const bool dark : {false, true}) {
        PaletteScope appearance(dark);
        for (const QColor& panel : {lightPanel, darkPanel}) {
            for (const int side : TrayBadgeRenderer::sides) {
                SCOPED_TRACE(QStringLiteral("%1 appearance, panel %2, %3 px")
                                 .arg(dark ? "dark" : "light", panel.name())
                                 .arg(side)
                                 .toStdString());
                const BadgeContrast contrast =
                    measureContrast(onPanel(renderer.image(side), panel));
                EXPECT_GE(contrast.digits, 4.5);
                EXPECT_GE(contrast.outline, 4.5);
            }
        }
    }
}

} // namespace
