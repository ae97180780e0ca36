/*
 * Tests the VisualEffect QML item, which creates its VisualEffectView once it enters a window and
 * configures that view from the fields it holds at that moment. effectIn wraps an effect that
 * fills a 40 by 30 item in a view, and effectOf finds the effect by object name. The tests check
 * that creation waits for a window, that settings are applied in a fixed order and ignore later
 * field changes, and how appearance names map to light or dark. They also check that the rendered
 * fill is a translucent material colour over the window colour, optionally limited by a mask image
 * or file.
 */
#include "VisualEffect.h"

#include "Appearance.h"
#include "QuickTestSupport.h"
#include "TemporaryHome.h"

#include <gtest/gtest.h>

namespace {

using Name = VisualEffectView::AppearanceName;

// fields is spliced into the effect's body as QML text, so callers pass bindings separated by
// semicolons; an empty array gives an effect with default fields.
std::unique_ptr<QuickView> effectIn(const QByteArray& fields)
{
    return QuickView::fromText("import QtQuick\nimport Tessarquindle\n"
                               "Item { width: 40; height: 30\n"
                               "  VisualEffect { objectName: \"effect\"; anchors.fill: parent\n"
                                   + fields + "\n} }",
                               QSize(40, 30));
}

VisualEffect* effectOf(const QuickView& view)
{
    return qobject_cast<VisualEffect*>(view.item("effect"));
}

// Popover gives material 6 and BehindWindow gives blending 0 on the made view, and state is
// applied as 1 though no field sets it. configurationSteps records the order of the five settings,
// blendingMode first and appearance last.
TEST(VisualEffect, IsMadeOnceWhenItEntersAWindowWithItsFieldsInOrder)
{
    auto view = effectIn("material: VisualEffect.Popover; appearance: null; allowsVibrancy: false;"
                         "blendingMode: VisualEffect.BehindWindow; mask: null");
    VisualEffect* effect = effectOf(*view);
    ASSERT_TRUE(effect);
    ASSERT_TRUE(effect->isMade());
    const VisualEffectView* made = effect->view();
    EXPECT_EQ(made->material(), 6);
    EXPECT_EQ(made->blendingMode(), 0);
    EXPECT_EQ(made->state(), 1);
    EXPECT_FALSE(made->appearance().has_value());
    EXPECT_FALSE(made->maskImage().has_value());
    EXPECT_FALSE(made->allowsVibrancy());
    const std::vector<std::string> steps(made->configurationSteps().begin(),
                                         made->configurationSteps().end());
    EXPECT_EQ(steps, (std::vector<std::string>{"blendingMode", "state", "material", "maskImage",
                                               "appearance"}));
    // It takes the size of what it lies behind.
    EXPECT_EQ(effect->size(), QSizeF(40, 30));
}

// Created from a component with no window, the effect stays unmade. A material set before
// parenting is the one used once the effect enters the window's content item. The effect is
// detached before window, declared later and so destroyed first, goes away.
TEST(VisualEffect, IsNotMadeBeforeItHasAWindow)
{
    QQmlEngine engine;
    addModuleImportPath(engine);
    QQmlComponent component(&engine);
    component.setData("import Tessarquindle\nVisualEffect { material: VisualEffect.Menu }",
                      QUrl("qrc:/tests/Effect.qml"));
    std::unique_ptr<VisualEffect> effect(qobject_cast<VisualEffect*>(component.create()));
    ASSERT_TRUE(effect) << component.errorString().toStdString();
    EXPECT_FALSE(effect->isMade());

    effect->setProperty("material", int(VisualEffect::Sidebar));
    QQuickWindow window;
    effect->setParentItem(window.contentItem());
    ASSERT_TRUE(effect->isMade());
    EXPECT_EQ(effect->view()->material(), int(VisualEffect::Sidebar));
    effect->setParentItem(nullptr);
}

// Here the window is the QML root, so the effect reaches a window through its declared parent
// rather than through setParentItem. Checking isReady first lets a load error reach the assertion
// message instead of creating nothing silently.
TEST(VisualEffect, MadeInsideAWindowDeclaredInQml)
{
    QQmlEngine engine;
    addModuleImportPath(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Tessarquindle\n"
                      "Window { width: 20; height: 20\n"
                      "  VisualEffect { objectName: \"effect\"; material: 5 } }",
                      QUrl("qrc:/tests/Window.qml"));
    std::unique_ptr<QObject> window(component.isReady() ? component.create() : nullptr);
    ASSERT_TRUE(qobject_cast<QQuickWindow*>(window.get())) << component.errorString().toStdString();
    auto* effect = window->findChild<VisualEffect*>("effect");
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->window(), window.get());
    ASSERT_TRUE(effect->isMade());
    EXPECT_EQ(effect->view()->material(), 5);
}

// Every field is changed after creation. The properties take the new values, but the view pointer,
// its settings, its five steps and the rendered pixels stay as first made.
TEST(VisualEffect, LaterFieldValuesChangeNothing)
{
    auto view = effectIn("material: VisualEffect.Popover; blendingMode: VisualEffect.BehindWindow");
    VisualEffect* effect = effectOf(*view);
    ASSERT_TRUE(effect && effect->isMade());
    const VisualEffectView* made = effect->view();
    const QImage before = view->grab();

    effect->setProperty("material", int(VisualEffect::HudWindow));
    effect->setProperty("appearance", "NSAppearanceNameDarkAqua");
    effect->setProperty("allowsVibrancy", true);
    effect->setProperty("blendingMode", int(VisualEffect::WithinWindow));
    QImage mask(4, 4, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    effect->setProperty("mask", mask);
    // The fields hold the new values, the view made from the first ones stays as it was.
    EXPECT_EQ(effect->property("material").toInt(), int(VisualEffect::HudWindow));
    EXPECT_EQ(effect->view(), made);
    EXPECT_EQ(made->material(), 6);
    EXPECT_EQ(made->blendingMode(), 0);
    EXPECT_FALSE(made->appearance().has_value());
    EXPECT_FALSE(made->maskImage().has_value());
    EXPECT_FALSE(made->allowsVibrancy());
    EXPECT_EQ(made->configurationSteps().size(), 5u);
    EXPECT_EQ(view->grab(), before);
}

TEST(VisualEffect, VibrancyMakesTheVibrantView)
{
    auto vibrant = effectIn("allowsVibrancy: true");
    auto plain = effectIn("allowsVibrancy: false");
    EXPECT_TRUE(effectOf(*vibrant)->view()->allowsVibrancy());
    EXPECT_FALSE(effectOf(*plain)->view()->allowsVibrancy());
}

// Matching is exact: a different case, a trailing space, a shorter form or any other appearance
// name gives no value.
TEST(VisualEffect, KnownAppearanceNamesAndNoOthers)
{
    EXPECT_EQ(VisualEffectView::appearanceNamed("NSAppearanceNameAqua"), Name::light);
    EXPECT_EQ(VisualEffectView::appearanceNamed("NSAppearanceNameVibrantLight"), Name::light);
    EXPECT_EQ(VisualEffectView::appearanceNamed("NSAppearanceNameDarkAqua"), Name::dark);
    EXPECT_EQ(VisualEffectView::appearanceNamed("NSAppearanceNameVibrantDark"), Name::dark);
    for (const char* unknown : {"", "Aqua", "nsappearancenamedarkaqua", "NSAppearanceNameDarkAqua ",
                                "NSAppearanceNameAccessibilityHighContrastAqua", "dark"})
        EXPECT_FALSE(VisualEffectView::appearanceNamed(unknown).has_value()) << unknown;
}

// An unknown name acts like none: the view gets no appearance and the fill follows the
// application's palette, turning to the dark material colour under PaletteScope.
TEST(VisualEffect, AnUnknownAppearanceNameGivesNoneAndFollowsTheWindow)
{
    auto unknown = effectIn("appearance: \"NSAppearanceNameSolarized\"");
    auto none = effectIn("appearance: undefined");
    ASSERT_TRUE(effectOf(*unknown)->isMade());
    EXPECT_FALSE(effectOf(*unknown)->view()->appearance().has_value());
    EXPECT_EQ(unknown->grab(), none->grab());

    EXPECT_TRUE(nearlyEqual(unknown->grab().pixelColor(20, 15),
                            over(VisualEffect::materialColor(false), windowColor())));
    PaletteScope dark(true);
    EXPECT_TRUE(nearlyEqual(unknown->grab().pixelColor(20, 15),
                            over(VisualEffect::materialColor(true), windowColor())));
}

// A named appearance pins the material colour: forced dark stays dark under the light palette, and
// forced light stays light under the dark one.
TEST(VisualEffect, ANamedAppearanceHoldsWhateverTheApplicationShows)
{
    auto forcedDark = effectIn("appearance: \"NSAppearanceNameDarkAqua\"");
    auto forcedLight = effectIn("appearance: \"NSAppearanceNameAqua\"");
    EXPECT_EQ(effectOf(*forcedDark)->view()->appearance(), Name::dark);
    EXPECT_TRUE(nearlyEqual(forcedDark->grab().pixelColor(20, 15),
                            over(VisualEffect::materialColor(true), windowColor())));
    PaletteScope dark(true);
    EXPECT_TRUE(nearlyEqual(forcedLight->grab().pixelColor(20, 15),
                            over(VisualEffect::materialColor(false), windowColor())));
}

// The material's alpha lies strictly between 0 and 255. The grab equals it composited over the
// window colour, the same at the centre and at both far corners, so the fill covers the whole 40
// by 30 view.
TEST(VisualEffect, MaterialIsATranslucentFill)
{
    const QColor material = VisualEffect::materialColor(false);
    EXPECT_GT(material.alpha(), 0);
    EXPECT_LT(material.alpha(), 255);
    auto view = effectIn("");
    const QImage image = view->grab();
    const QColor fill = image.pixelColor(20, 15);
    EXPECT_TRUE(nearlyEqual(fill, over(material, windowColor())));
    EXPECT_EQ(image.pixelColor(0, 0), fill);
    EXPECT_EQ(image.pixelColor(39, 29), fill);
    saveScreenshot(image, "visual-effect-light");
}

// Opaque on the left half, clear on the right.
QImage halfMask()
{
    // A 2 by 1 mask; the checks at x 5 and x 35 expect its two pixels to cover the left and right
    // halves of the 40-wide effect.
    QImage half(2, 1, QImage::Format_ARGB32);
    half.setPixelColor(0, 0, Qt::black);
    half.setPixelColor(1, 0, Qt::transparent);
    return half;
}

// Samples one point well inside each half at mid-height: x 5 must show the light material over
// behind, and x 35 must show behind exactly.
void expectLeftHalfOnly(const QImage& image, const QColor& behind)
{
    EXPECT_TRUE(
        nearlyEqual(image.pixelColor(5, 15), over(VisualEffect::materialColor(false), behind)));
    EXPECT_EQ(image.pixelColor(35, 15), behind);
}

// The mask is passed as an initial property, so it is in place before the effect enters the window
// and is made. The window is white, so the clear half must read as pure white.
TEST(VisualEffect, AMaskLetsTheMaterialShowOnlyWhereItIsOpaque)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import Tessarquindle\nVisualEffect { width: 40; height: 30 }",
                      QUrl("qrc:/qt/qml/Tessarquindle/Masked.qml"));
    std::unique_ptr<VisualEffect> effect(
        qobject_cast<VisualEffect*>(component.createWithInitialProperties({{"mask", halfMask()}})));
    ASSERT_TRUE(effect) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(40, 30);
    window.setColor(Qt::white);
    effect->setParentItem(window.contentItem());
    ASSERT_TRUE(effect->view()->maskImage().has_value());
    expectLeftHalfOnly(window.grabWindow(), Qt::white);
    effect->setParentItem(nullptr);
}

// A file URL is loaded as the mask, while a URL to a missing file still gives a made view, only
// without a mask image.
TEST(VisualEffect, AMaskCanBeAnImageFile)
{
    TemporaryHome home;
    const QString path = home.filePath("mask.png");
    ASSERT_TRUE(halfMask().save(path));
    auto view = effectIn("mask: \"" + QUrl::fromLocalFile(path).toEncoded() + "\"");
    ASSERT_TRUE(effectOf(*view)->view()->maskImage().has_value());
    expectLeftHalfOnly(view->grab(), windowColor());

    auto missing = effectIn("mask: \"file:///nowhere/mask.png\"");
    EXPECT_FALSE(effectOf(*missing)->view()->maskImage().has_value());
}

} // namespace
