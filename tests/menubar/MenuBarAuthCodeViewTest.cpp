/*
 * Checks the code screen that the popover's main view shows once the rig has granted the folder.
 * Each test sets or clears a code through the rig, finds QML items by object name, and checks
 * their text, visibility, fonts, colours and the copy button's state. The copy tests use the QML
 * timer named copiedResetTimer. The fixture's reset() stops it and emits triggered by hand, which
 * skips the two-second wait. One test shortens the interval instead, so the real timer does the
 * reset. The last tests capture log output while the window is hidden and shown, and compare the
 * watcher's start lines for each showing.
 */
#include "Appearance.h"
#include "ChatDatabase.h"
#include "LogCapture.h"
#include "ScreenRig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The code screen as the popover shows it once the folder is granted.
struct CodeScreen : testing::Test {
    // Declared before view: members are destroyed in reverse order, so the view goes before the
    // rig that made it.
    ScreenRig rig;
    std::unique_ptr<QuickView> view;

    void SetUp() override
    {
        // The grant has to come before mainView(), because the view chooses between the code
        // screen and the authorization screen when it is built.
        rig.grantFolder();
        view = rig.mainView();
        // A fatal failure in SetUp stops the test body from running, so no test reaches item() on
        // a view that has no code screen.
        ASSERT_TRUE(view->item("codeScreen"));
    }

    QQuickItem* item(const char* name) const { return view->item(name); }
    QObject* resetTimer() const
    {
        // The timer is not a visual item, so it is found by object name among all objects under
        // the root; the result is null if there is none.
        return view->root()->findChild<QObject*>(QStringLiteral("copiedResetTimer"));
    }
    // The 2 seconds are over.
    void reset() const
    {
        QObject* timer = resetTimer();
        ASSERT_TRUE(timer);
        ASSERT_TRUE(timer->property("running").toBool());
        // Stopping the timer first keeps it from firing again later. Emitting triggered then runs
        // the same handler the timeout would. The running check before this proves that a copy
        // really started the wait.
        QMetaObject::invokeMethod(timer, "stop");
        QMetaObject::invokeMethod(timer, "triggered");
    }
    bool buttonEnabled() const { return item("copyButton")->isEnabled(); }
    QString buttonText() const { return textOf(item("copyButton")); }
};

TEST_F(CodeScreen, WithoutACodeTheCardHintsAtWhatComesAndTheButtonIsDisabled)
{
    QQuickItem* hint = item("hintText");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_FALSE(item("codeLines")->isVisible());
    EXPECT_EQ(textOf(hint),
              "When a code is received,\nit will be automatically copied to your clipboard");
    EXPECT_DOUBLE_EQ(hint->opacity(), 0.5);
    EXPECT_EQ(hint->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
    EXPECT_EQ(hint->property("font").value<QFont>().pixelSize(), 12);
    EXPECT_EQ(colorOf(hint), Appearance::shared().primaryTextColor());
    // The hint has an explicit line break, so it always lays out on two lines.
    EXPECT_EQ(hint->property("lineCount").toInt(), 2);
    EXPECT_EQ(buttonText(), "Copy code to clipboard");
    EXPECT_FALSE(buttonEnabled());

    QQuickItem* card = item("codeCard");
    // 340 is the width of the main view's column, so the card spans it.
    EXPECT_DOUBLE_EQ(card->width(), 340);
    QQuickItem* fill = item("cardFill");
    EXPECT_DOUBLE_EQ(fill->property("radius").toReal(), 8);
    // The tolerance allows for rounding in the stored alpha channel.
    EXPECT_NEAR(colorOf(fill).alphaF(), 0.1, 0.005);
    QQuickItem* stroke = item("cardStroke");
    // rgb() drops the alpha, so the white hue and the 0.4 opacity are checked separately.
    EXPECT_EQ(borderColorOf(stroke).rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(borderColorOf(stroke).alphaF(), 0.4, 0.005);
    EXPECT_DOUBLE_EQ(borderWidthOf(stroke), 1);
    shoot(*view, "code-screen-no-code-copy");
}

TEST_F(CodeScreen, TheHintFollowsTheCopyPreferenceAtTheNextAnnouncement)
{
    // Turning the switch off changes the preference at once. The hint still ends with the
    // clipboard wording until rig.announce() makes the screen read the preference again.
    click(*view, item("copySwitch"));
    EXPECT_FALSE(rig.manager.prefCopyToClipboard.get());
    EXPECT_TRUE(textOf(item("hintText")).endsWith("copied to your clipboard"));
    rig.announce();
    EXPECT_EQ(textOf(item("hintText")), "When a code is received,\nit will appear here");
    // The screenshot waits for the switch's slide animation to finish.
    QTest::qWait(300); // the switch's handle has slid over
    shoot(*view, "code-screen-no-code-appear-here");
}

TEST_F(CodeScreen, ACodeShowsWithItsSenderOrUnknown)
{
    struct Case {
        std::optional<QString> sender;
        const char* senderLine;
        const char* screenshot;
    };
    // Both cases use one screen, and each setCode replaces the code shown before it. A missing
    // sender gives the line "From unknown".
    for (const Case& c : {Case{QStringLiteral("(555) 123-4567"), "From (555) 123-4567",
                               "code-screen-code-and-sender"},
                          Case{std::nullopt, "From unknown", "code-screen-code-unknown-sender"}}) {
        SCOPED_TRACE(c.senderLine);
        rig.setCode("482913", c.sender);
        QQuickItem* code = item("codeText");
        QQuickItem* sender = item("senderText");
        EXPECT_TRUE(item("codeLines")->isVisible());
        EXPECT_FALSE(item("hintText")->isVisible());
        EXPECT_EQ(textOf(code), "482913");
        EXPECT_EQ(textOf(sender), c.senderLine);
        EXPECT_TRUE(buttonEnabled());
        shoot(*view, c.screenshot);
    }

    // The fonts are checked once, after the loop, on the last code shown.
    const QFont code = item("codeText")->property("font").value<QFont>();
    EXPECT_EQ(code.family(), "Noto Sans Mono");
    EXPECT_EQ(code.pixelSize(), 34);
    EXPECT_EQ(code.weight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(code.letterSpacing(), 10);
    const QFont sender = item("senderText")->property("font").value<QFont>();
    EXPECT_EQ(sender.family(), "Noto Sans Mono");
    EXPECT_EQ(sender.pixelSize(), 12);
    EXPECT_EQ(sender.weight(), QFont::Normal);
    EXPECT_EQ(colorOf(item("senderText")), QColor("#8e8e93"));
    // The card holds the lines with 34 all round.
    EXPECT_DOUBLE_EQ(item("codeCard")->height(), item("codeLines")->height() + 68);

    // Four digits or eight: the same full-width card, the line centred in it.
    for (const QString& digits : {QStringLiteral("4821"), QStringLiteral("73920561")}) {
        rig.setCode(digits, std::nullopt);
        QQuickItem* line = item("codeText");
        // This maps the middle of the code line into card coordinates. 170 is half the 340-wide
        // card, so both the four-digit and the eight-digit code must centre there to within half a
        // pixel.
        const QPointF centre = line->mapToItem(item("codeCard"), QPointF(line->width() / 2, 0));
        EXPECT_NEAR(centre.x(), 170, 0.5);
        EXPECT_DOUBLE_EQ(item("codeCard")->width(), 340);
    }

    // With no code, the hint returns and the button is disabled again.
    rig.clearCode();
    EXPECT_TRUE(item("hintText")->isVisible());
    EXPECT_FALSE(buttonEnabled());
}

TEST_F(CodeScreen, FollowsTheDarkAppearance)
{
    // The scope keeps the dark palette for the whole test. The card fill is the primary text
    // colour at 10% alpha, so it follows the text colour.
    PaletteScope dark(true);
    rig.setCode("482913", QStringLiteral("(555) 123-4567"));
    const QColor text = Appearance::shared().primaryTextColor();
    EXPECT_EQ(colorOf(item("codeText")), text);
    const QColor fill = colorOf(item("cardFill"));
    EXPECT_EQ(fill.rgb(), text.rgb());
    EXPECT_NEAR(fill.alphaF(), 0.1, 0.005);
    shoot(*view, "code-screen-dark");
}

TEST_F(CodeScreen, CopyingConfirmsForTwoSecondsWhateverTheCodeDoesMeanwhile)
{
    enum class Meanwhile { nothing, codeExpires, newCodeArrives };
    struct Case {
        Meanwhile meanwhile;
        bool enabledAfterReset;
    };
    // Only the expired case ends with the button disabled, because copying needs a code on screen.
    for (const Case& c : {Case{Meanwhile::nothing, true}, Case{Meanwhile::codeExpires, false},
                          Case{Meanwhile::newCodeArrives, true}}) {
        SCOPED_TRACE(int(c.meanwhile));
        rig.setCode("482913", std::nullopt);
        // Clearing the clipboard first proves that this press did the copy.
        QGuiApplication::clipboard()->clear();
        click(*view, item("copyButton"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "482913");
        EXPECT_EQ(buttonText(), "Copied!");
        EXPECT_FALSE(buttonEnabled());
        // 2000 ms is the two-second confirmation.
        EXPECT_EQ(resetTimer()->property("interval").toInt(), 2000);
        if (c.meanwhile == Meanwhile::nothing)
            shoot(*view, "code-screen-copied");

        // Disabled: a second press neither copies nor queues a second reset.
        QGuiApplication::clipboard()->clear();
        click(*view, item("copyButton"));
        // An empty clipboard shows that the disabled button copied nothing.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "");

        if (c.meanwhile == Meanwhile::codeExpires) {
            rig.clearCode();
            EXPECT_TRUE(item("hintText")->isVisible());
        } else if (c.meanwhile == Meanwhile::newCodeArrives) {
            rig.setCode("5566", std::nullopt);
            EXPECT_EQ(textOf(item("codeText")), "5566");
        }
        // In every case the label keeps saying "Copied!" until the reset.
        EXPECT_EQ(buttonText(), "Copied!");
        EXPECT_FALSE(buttonEnabled());

        // reset() asserts that the timer is still running, so the second press did not stop it.
        reset();
        EXPECT_EQ(buttonText(), "Copy code to clipboard");
        EXPECT_EQ(buttonEnabled(), c.enabledAfterReset);
        EXPECT_FALSE(resetTimer()->property("running").toBool());
    }
}

TEST_F(CodeScreen, TheResetComesAfterTwoSeconds)
{
    rig.setCode("482913", std::nullopt);
    QObject* timer = resetTimer();
    // The same reset, sooner: the wait is the timer's.
    timer->setProperty("interval", 20);
    click(*view, item("copyButton"));
    EXPECT_EQ(buttonText(), "Copied!");
    // qWaitFor polls for up to 2000 ms. With a 20 ms interval, the real timer fires well within
    // that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return buttonText() == "Copy code to clipboard"; }, 2000));
    EXPECT_TRUE(buttonEnabled());
}

TEST_F(CodeScreen, EachShowingStartsTheWatcherAndOpensTheDatabaseWhileThereIsNone)
{
    // Made in SetUp, in a window already on show: that was the first showing.
    LogCapture out;
    // Two hide/show pairs make the second and third showings.
    for (int showing = 0; showing < 2; ++showing) {
        view->window().hide();
        view->window().show();
    }
    // There is no database queue: no chat.db could be opened.
    ASSERT_FALSE(rig.manager.hasDatabaseQueue());
    // Granted, but there is no chat.db yet: each showing tries to open it, then to start
    // observing.
    EXPECT_EQ(watcherStartLines(out.lines()),
              (QStringList{"Init DB...", "exit observing, db not ready", "Init DB...",
                           "exit observing, db not ready"}));
}

TEST(CodeScreenWithADatabase, TheFirstShowingStartsTheWatcherAndLaterOnesOnlySaySo)
{
    ScreenRig rig;
    rig.grantFolder();
    // The database is made before the log capture and the view, so it is already there at the
    // first showing.
    ChatDatabase chat(rig.root + "/Library/Messages/chat.db");
    // The capture starts before mainView(), unlike in the fixture, so it records the first
    // showing's lines too.
    LogCapture out;
    const std::unique_ptr<QuickView> view = rig.mainView();
    ASSERT_TRUE(view->item("codeScreen"));
    view->window().hide();
    view->window().show();
    // The first showing gives three lines and the second gives one, because observing has already
    // started.
    EXPECT_EQ(watcherStartLines(out.lines()),
              (QStringList{"Init DB...", "DB is ready!", "Start observing...",
                           "Already observing notification"}));
    EXPECT_TRUE(rig.manager.isObserving());
}

TEST_F(CodeScreen, HidingShowsNothingNew)
{
    LogCapture out;
    view->window().hide();
    // An announcement while hidden must not start the watcher.
    rig.announce();
    EXPECT_TRUE(watcherStartLines(out.lines()).isEmpty());
}

} // namespace
