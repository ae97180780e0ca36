/*
 * Checks the QML DefaultButtonStyle in a QuickView: its colours and opacities in the light and
 * dark appearance, enabled and disabled, the fade while pressed, its geometry and font, and how
 * mouse clicks and keys reach its clicked signal. Each test builds the button from QML text, reads
 * its parts by object name through QuickView::item, and compares them with the Look constants or
 * exact sizes. PaletteScope turns on the dark appearance for its own lifetime, which one test uses
 * to show the button follows it without being rebuilt.
 */
#include "Appearance.h"
#include "QuickTestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The copy button as the code screen places it: the label in the system font at 14, medium,
// the button stretched over a 340 wide row, in an ancestor that may be disabled.
std::unique_ptr<QuickView> copyButton(bool enabled, bool containerEnabled = true)
{
    // The two flags are spliced into the QML source as literals, so each call compiles a new
    // component; the button's width binds to the 340 wide row, not to its label.
    const QByteArray qml = "import QtQuick\nimport Tessarquindle\n"
                           "Item { width: 360; height: 80\n"
                           "  Item { objectName: \"row\"; x: 10; y: 10; width: 340; height: 60\n"
                           "    enabled: "
                           + QByteArray(containerEnabled ? "true" : "false")
                           + "\n    DefaultButtonStyle { objectName: \"button\"\n"
                             "      width: parent.width\n"
                             "      enabled: "
                           + QByteArray(enabled ? "true" : "false")
                           + "\n      text: \"Copy code to clipboard\"\n"
                             "      font.pixelSize: 14; font.weight: Font.Medium } } }";
    return QuickView::fromText(qml, QSize(360, 80));
}

// What the button shows: the colours and opacities of its parts.
struct Look {
    QColor plate;
    qreal plateOpacity;
    QColor label;
    qreal labelOpacity;
    QColor border;
    qreal borderOpacity;
    qreal faceOpacity; // plate and label together: the pressed fade
    // Defaulted equality compares every field exactly, opacities included, so the expected values
    // must match what the component produces, such as 0.1 or 0.5, with no tolerance.
    bool operator==(const Look&) const = default;
};

// gtest finds this overload by argument-dependent lookup in the same namespace and prints a
// failing Look with it, as "plate #ffffff@1, label #000000@1, ...".
void PrintTo(const Look& look, std::ostream* out)
{
    *out << "plate " << look.plate.name().toStdString() << "@" << look.plateOpacity << ", label "
         << look.label.name().toStdString() << "@" << look.labelOpacity << ", border "
         << look.border.name().toStdString() << "@" << look.borderOpacity << ", face@"
         << look.faceOpacity;
}

const QColor white(Qt::white);
const QColor black(Qt::black);
// Light is black on white and dark the reverse; disabling halves the plate's opacity and drops the
// label to 0.2, while the border keeps 0.1 in light and 0.5 in dark and the face stays at 1.
const Look lightEnabled{white, 1.0, black, 1.0, black, 0.1, 1.0};
const Look lightDisabled{white, 0.5, black, 0.2, black, 0.1, 1.0};
const Look darkEnabled{black, 1.0, white, 1.0, white, 0.5, 1.0};
const Look darkDisabled{black, 0.5, white, 0.2, white, 0.5, 1.0};

// The component must keep these four object names; the border's colour is read with borderColorOf
// because its fill is transparent, as a later test checks.
Look lookOf(const QuickView& view)
{
    QQuickItem* plate = view.item("buttonPlate");
    QQuickItem* label = view.item("buttonLabel");
    QQuickItem* border = view.item("buttonBorder");
    QQuickItem* face = view.item("buttonFace");
    return {colorOf(plate),        plate->opacity(),  colorOf(label), label->opacity(),
            borderColorOf(border), border->opacity(), face->opacity()};
}

// While pressed, plate and label fade to 0.6 of what they were; the border keeps its own.
void pressAndShoot(QuickView& view, const QString& name)
{
    // Pressing may change only faceOpacity, to 0.6: plate and label keep their own opacities,
    // since the fade lies on the face holding them both.
    const Look released = lookOf(view);
    Look pressed = released;
    pressed.faceOpacity = 0.6;

    QQuickItem* button = view.item("button");
    // The button's centre in scene coordinates; for the 340 wide button placed at (10, 10), x is
    // 10 + 170 = 180.
    const QPoint centre =
        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    // Press and release are sent apart so the pressed look can be checked and grabbed in between.
    QTest::mousePress(&view.window(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(button->property("pressed").toBool());
    EXPECT_EQ(lookOf(view), pressed);
    saveScreenshot(view.grab(), name);
    QTest::mouseRelease(&view.window(), Qt::LeftButton, {}, centre);
    // After release the look must return exactly to what it was before the press.
    EXPECT_EQ(lookOf(view), released);
}

TEST(DefaultButtonStyle, EnabledInTheLightAppearance)
{
    auto view = copyButton(true);
    EXPECT_EQ(lookOf(*view), lightEnabled);
    EXPECT_EQ(view->item("buttonLabel")->property("text").toString(), "Copy code to clipboard");
    saveScreenshot(view->grab(), "button-light-enabled");
    pressAndShoot(*view, "button-light-pressed");
}

TEST(DefaultButtonStyle, DisabledInTheLightAppearance)
{
    auto view = copyButton(false);
    EXPECT_EQ(lookOf(*view), lightDisabled);
    saveScreenshot(view->grab(), "button-light-disabled");
}

TEST(DefaultButtonStyle, InTheDarkAppearance)
{
    // The dark appearance lasts to the end of the test, so both buttons built here see it.
    PaletteScope dark(true);
    auto view = copyButton(true);
    EXPECT_EQ(lookOf(*view), darkEnabled);
    saveScreenshot(view->grab(), "button-dark-enabled");
    pressAndShoot(*view, "button-dark-pressed");

    auto disabled = copyButton(false);
    EXPECT_EQ(lookOf(*disabled), darkDisabled);
    saveScreenshot(disabled->grab(), "button-dark-disabled");
}

TEST(DefaultButtonStyle, SwitchesAppearanceWithoutBeingRebuilt)
{
    auto view = copyButton(true);
    const QImage light = view->grab();
    {
        // The scope opens after the view exists, so the same items must recolour; once it closes,
        // the pixels must equal the first light grab exactly.
        PaletteScope dark(true);
        EXPECT_EQ(lookOf(*view), darkEnabled);
        EXPECT_NE(view->grab(), light);
    }
    EXPECT_EQ(lookOf(*view), lightEnabled);
    EXPECT_EQ(view->grab(), light);
}

TEST(DefaultButtonStyle, ADisabledAncestorDisablesIt)
{
    auto view = copyButton(true, false);
    // The button's own enabled is true, yet the disabled row makes it look disabled, since enabled
    // is inherited by children in Qt Quick.
    EXPECT_EQ(lookOf(*view), lightDisabled);
}

TEST(DefaultButtonStyle, PlateSpansTheButtonAndTheBorderLiesOnItsEdge)
{
    auto view = copyButton(true);
    QQuickItem* button = view->item("button");
    QQuickItem* plate = view->item("buttonPlate");
    QQuickItem* label = view->item("buttonLabel");
    QQuickItem* border = view->item("buttonBorder");
    // A 16 margin on every side: the height is the label's implicit height plus 32, and the label
    // is 340 - 32 = 308 wide.
    const qreal margin = button->property("innerMargin").toReal();
    EXPECT_DOUBLE_EQ(margin, 16);

    EXPECT_DOUBLE_EQ(button->width(), 340);
    EXPECT_DOUBLE_EQ(plate->width(), 340);
    EXPECT_DOUBLE_EQ(button->height(), label->implicitHeight() + 2 * margin);
    EXPECT_DOUBLE_EQ(label->width(), 340 - 2 * margin);
    EXPECT_EQ(label->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
    EXPECT_DOUBLE_EQ(plate->property("radius").toReal(), 8);
    EXPECT_EQ(colorOf(border).alpha(), 0); // an outline only
    EXPECT_DOUBLE_EQ(borderWidthOf(border), 1);
    // The one pixel outline is centred on the plate's edge: shifted half a pixel to x = -0.5, 340
    // + 1 = 341 wide, with radius 8 + 0.5.
    EXPECT_DOUBLE_EQ(border->width(), 341);
    EXPECT_DOUBLE_EQ(border->x(), -0.5);
    EXPECT_DOUBLE_EQ(border->property("radius").toReal(), 8.5);

    const QFont font = label->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 14);
    EXPECT_EQ(font.weight(), QFont::Medium);
}

TEST(DefaultButtonStyle, AShortLabelGivesAPlateOnlyAsWideAsTheLabelAndItsMargin)
{
    auto view = QuickView::fromText("import QtQuick\nimport Tessarquindle\n"
                                    "DefaultButtonStyle { text: \"Copied!\" }",
                                    QSize(200, 80));
    QQuickItem* button = view->root();
    QQuickItem* label = view->item("buttonLabel");
    // Without a width from outside, the button sizes to the label plus 16 on each side; a label 50
    // wide gives 82.
    EXPECT_DOUBLE_EQ(button->width(), label->implicitWidth() + 32);
    EXPECT_DOUBLE_EQ(view->item("buttonPlate")->width(), button->width());
}

TEST(DefaultButtonStyle, ClicksReachTheCallerOnlyWhileEnabled)
{
    for (const bool enabled : {true, false}) {
        auto view = copyButton(enabled);
        QQuickItem* button = view->item("button");
        QSignalSpy clicks(button, SIGNAL(clicked()));
        const QPoint centre = button->mapToScene(QPointF(20, 20)).toPoint();
        QTest::mouseClick(&view->window(), Qt::LeftButton, {}, centre);
        // A disabled button must emit nothing for the same click.
        EXPECT_EQ(clicks.size(), enabled ? 1 : 0);
    }
}

TEST(DefaultButtonStyle, ARingShowsKeyboardFocusAndSpaceReturnAndEnterPressIt)
{
    auto view = copyButton(true);
    QQuickWindow& window = view->window();
    window.requestActivate();
    // Key events reach only the active window, so typing waits for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QQuickItem* button = view->item("button");
    QQuickItem* ring = view->item("focusRing");
    QSignalSpy clicks(button, SIGNAL(clicked()));

    // Focus from a click is no keyboard focus: no ring.
    QTest::mouseClick(&window, Qt::LeftButton, {}, button->mapToScene(QPointF(20, 20)).toPoint());
    EXPECT_TRUE(button->hasActiveFocus());
    EXPECT_FALSE(ring->isVisible());

    // Focus moves away to the root so Tab brings it back by keyboard, the only way that shows the
    // ring.
    view->root()->forceActiveFocus();
    EXPECT_FALSE(button->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_TRUE(button->hasActiveFocus());
    EXPECT_TRUE(ring->isVisible());
    // Around the plate, clear of its border.
    EXPECT_LT(ring->mapToScene(QPointF(0, 0)).x(), button->mapToScene(QPointF(0, 0)).x() - 1);
    EXPECT_GT(ring->width(), button->width() + 2);

    clicks.clear();
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        QTest::keyClick(&window, key);
    }
    // Each of the three keys must click the button exactly once.
    EXPECT_EQ(clicks.size(), 3);
}

} // namespace
