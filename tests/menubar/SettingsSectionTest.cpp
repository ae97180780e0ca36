/*
 * Checks the settings section of the popover through a ScreenRig with the Messages folder granted.
 * Each test sets preferences and trust before show(), which builds the main view and then clears
 * the trust prompts made while building it, so later checks count only the prompts that follow.
 * The tests cover layout, texts, palette colours, writes to the defaults file, and the rule that
 * the section evaluates again only when the rig announces after a change. rig.announce() stands in
 * for a poll of the manager.
 */
#include "ScreenRig.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A colour role of a control's palette.
QColor paletteColor(const QQuickItem* control, const char* role)
{
    // A control's palette is exposed as a QObject with a property for each colour role; an item
    // without a palette gives an invalid colour.
    const auto* palette = control->property("palette").value<QObject*>();
    return palette ? palette->property(role).value<QColor>() : QColor();
}

// The settings as the code screen holds them.
struct Settings : testing::Test {
    // rig is declared before view, so the view, which holds pointers to the rig's manager and
    // database access, is destroyed first.
    ScreenRig rig;
    std::unique_ptr<QuickView> view;

    void SetUp() override { rig.grantFolder(); }
    void show()
    {
        view = rig.mainView();
        ASSERT_TRUE(view->item("settingsSection"));
        // Building the view may already ask for trust; those prompts are dropped so that each test
        // counts only its own.
        rig.trust.prompts.clear();
    }
    QQuickItem* item(const char* name) const { return view->item(name); }
    bool warningShown() const { return item("accessibilityWarning")->isVisible(); }
    // The item's right edge in the section's coordinates.
    qreal rightEdge(const char* name) const
    {
        QQuickItem* control = item(name);
        // Maps the control's top-right corner into the section, so a value of 340 means the
        // control is flush with the section's right edge.
        return control->mapToItem(item("settingsSection"), QPointF(control->width(), 0)).x();
    }
};

TEST_F(Settings, RowsHaveTheirTextOnTheLeftAndTheirControlOnTheRight)
{
    show();
    QQuickItem* section = item("settingsSection");
    EXPECT_DOUBLE_EQ(section->width(), 340);
    EXPECT_DOUBLE_EQ(section->property("spacing").toReal(), 8);
    EXPECT_EQ(textOf(item("settingsHeading")), "Settings");
    EXPECT_EQ(item("settingsHeading")->property("font").value<QFont>().weight(), QFont::DemiBold);

    struct Row {
        const char* row;
        const char* text;
        const char* control;
    };
    for (const Row& row :
         {Row{"copyRow", "Automatically copy to clipboard", "copySwitch"},
          Row{"pasteRow", "Automatically paste in active field", "pasteSwitch"},
          Row{"expirationRow", "Hide last code automatically after", "expirationPicker"},
          Row{"launchAtLoginRow", "Open Tessarquindle at startup", "launchAtLoginToggle"}}) {
        // Adds the row's name to any failure inside this iteration.
        SCOPED_TRACE(row.row);
        EXPECT_EQ(item(row.row)->property("text").toString(), row.text);
        EXPECT_DOUBLE_EQ(item(row.row)->width(), 340);
        EXPECT_DOUBLE_EQ(rightEdge(row.control), 340);
    }
    for (const char* name : {"copySwitch", "pasteSwitch", "launchAtLoginToggle"}) {
        SCOPED_TRACE(name);
        QQuickItem* control = item(name);
        // The label belongs to the row, so the switch itself carries no text and keeps its natural
        // width.
        EXPECT_EQ(textOf(control), "");
        EXPECT_DOUBLE_EQ(control->width(), control->implicitWidth());
        EXPECT_EQ(paletteColor(control, "highlight"), QColor("#34c759"));
    }
    EXPECT_TRUE(item("copySwitch")->property("checked").toBool());
    EXPECT_FALSE(item("pasteSwitch")->property("checked").toBool());
    EXPECT_FALSE(item("launchAtLoginToggle")->property("checked").toBool());
    EXPECT_FALSE(warningShown());
    shoot(*view, "settings-default");
}

TEST_F(Settings, ThePickerIsEightyWideAndStoresTheChosenOption)
{
    show();
    QQuickItem* picker = item("expirationPicker");
    EXPECT_DOUBLE_EQ(picker->width(), 80);
    EXPECT_TRUE(picker->clip());
    QStringList labels;
    // Reads every entry through the combo box's count and its invokable textAt.
    for (int i = 0; i < picker->property("count").toInt(); ++i) {
        QString label;
        QMetaObject::invokeMethod(picker, "textAt", Q_RETURN_ARG(QString, label), Q_ARG(int, i));
        labels.append(label);
    }
    EXPECT_EQ(labels, (QStringList{"15 sec", "30 sec", "1 min", "2 min", "5 min"}));
    EXPECT_EQ(picker->property("displayText").toString(), "15 sec");
    // Nothing is stored until the user picks an option.
    EXPECT_FALSE(rig.defaults.value("prefNotificationExpiration"));

    // Counts announcements from the manager; a choice made in the view must not cause one.
    QSignalSpy notices(&rig.manager, &NotificationManager::objectWillChange);
    // Choosing as the user does: the popup's entry sets the index and activates it.
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 2));
    EXPECT_EQ(rig.defaults.value("prefNotificationExpiration"),
              UserDefaults::Value(QStringLiteral("60 seconds")));
    EXPECT_EQ(picker->property("displayText").toString(), "1 min");
    EXPECT_EQ(notices.count(), 0);

    // A value stored by other means shows at the next announcement.
    rig.manager.prefNotificationExpiration.set(NotificationExpirationOptions::fiveMinutes);
    rig.announce();
    EXPECT_EQ(picker->property("displayText").toString(), "5 min");
}

// The section evaluates again at each change the views hear of, not at a poll that changes
// nothing; each evaluation asks for trust anew while automatic paste is on.
TEST_F(Settings, TheWarningNeedsPasteOnAndNoTrustAndAsksAtEveryEvaluationWhilePasteIsOn)
{
    struct Case {
        bool paste;
        bool trusted;
        bool warning;
    };
    // Of the four combinations, only paste on without trust shows the warning.
    for (const Case& c : {Case{false, false, false}, Case{false, true, false},
                          Case{true, true, false}, Case{true, false, true}}) {
        SCOPED_TRACE(testing::Message() << "paste " << c.paste << ", trusted " << c.trusted);
        rig.defaults.setValue("prefPasteAutomatically", c.paste);
        rig.trust.trusted = c.trusted;
        rig.announce(); // the views of the case before hear of it
        // Replaces the previous case's view with one built from this case's settings.
        show();
        rig.announce(); // a poll that changes nothing: nothing evaluates, nothing is asked
        EXPECT_EQ(warningShown(), c.warning);
        EXPECT_TRUE(rig.trust.prompts.empty());
        for (int evaluation = 1; evaluation <= 3; ++evaluation) {
            // A preference changed by other means: the views hear of it at the next
            // announcement.
            rig.defaults.setValue("prefCopyToClipboard", !rig.manager.prefCopyToClipboard.get());
            rig.announce();
            EXPECT_EQ(warningShown(), c.warning);
            // With paste on, the prompts grow by one per evaluation (after the third they are
            // {true, true, true}); with paste off they stay empty.
            EXPECT_EQ(rig.trust.prompts, std::vector<bool>(c.paste ? evaluation : 0, true));
        }
        if (c.warning) {
            // Directly below the paste row, its button at the leading edge.
            QQuickItem* pasteRow = item("pasteRow");
            QQuickItem* warning = item("accessibilityWarning");
            // 8 is the section's spacing, checked in the first test.
            EXPECT_DOUBLE_EQ(warning->y(), pasteRow->y() + pasteRow->height() + 8);
            QQuickItem* button = item("accessibilityWarningButton");
            EXPECT_DOUBLE_EQ(button->x(), 0);
            EXPECT_EQ(textOf(button), "Accessibility access required");
            EXPECT_EQ(button->property("font").value<QFont>().pixelSize(), 10);
            EXPECT_EQ(paletteColor(button, "buttonText"), QColor("#ff3b30"));
            shoot(*view, "settings-accessibility-warning");
        }
    }
}

TEST_F(Settings, ThePasteSwitchTellsTheWatcherAndTheWarningFollowsAtTheNextEvaluation)
{
    rig.trust.trusted = false;
    show();
    QSignalSpy notices(&rig.manager, &NotificationManager::objectWillChange);
    click(*view, item("pasteSwitch"));
    EXPECT_EQ(rig.defaults.value("prefPasteAutomatically"), UserDefaults::Value(true));
    EXPECT_TRUE(item("pasteSwitch")->property("checked").toBool());
    // The watcher heard it (its own trust check) and nothing was announced.
    EXPECT_EQ(rig.trust.prompts, std::vector<bool>{true});
    EXPECT_EQ(notices.count(), 0);
    EXPECT_FALSE(warningShown());

    rig.announce();
    EXPECT_TRUE(warningShown());

    click(*view, item("pasteSwitch"));
    EXPECT_EQ(rig.defaults.value("prefPasteAutomatically"), UserDefaults::Value(false));
    EXPECT_FALSE(item("pasteSwitch")->property("checked").toBool());
    // The warning keeps its old state until the next evaluation.
    EXPECT_TRUE(warningShown());
    rig.announce();
    EXPECT_FALSE(warningShown());
}

TEST_F(Settings, CopyOffDisablesThePasteSwitchWhichKeepsItsValueAndItsWarning)
{
    rig.defaults.setValue("prefPasteAutomatically", true);
    rig.trust.trusted = false;
    show();
    QSignalSpy notices(&rig.manager, &NotificationManager::objectWillChange);
    click(*view, item("copySwitch"));
    EXPECT_EQ(rig.defaults.value("prefCopyToClipboard"), UserDefaults::Value(false));
    EXPECT_FALSE(item("copySwitch")->property("checked").toBool());
    EXPECT_EQ(notices.count(), 0);
    // The paste switch is disabled only once an announcement makes the section evaluate again.
    EXPECT_TRUE(item("pasteSwitch")->isEnabled()); // until the next evaluation

    rig.announce();
    QQuickItem* paste = item("pasteSwitch");
    EXPECT_FALSE(paste->isEnabled());
    EXPECT_TRUE(paste->property("checked").toBool());
    EXPECT_EQ(rig.defaults.value("prefPasteAutomatically"), UserDefaults::Value(true));
    EXPECT_TRUE(warningShown());
    EXPECT_TRUE(item("accessibilityWarningButton")->isEnabled());
    EXPECT_DOUBLE_EQ(paste->opacity(), 0.5);
    // The waiting time lets the switch animation finish before the screenshot.
    QTest::qWait(300); // the copy switch's handle has slid over
    shoot(*view, "settings-paste-disabled");

    // A disabled switch ignores the press.
    click(*view, paste);
    EXPECT_EQ(rig.defaults.value("prefPasteAutomatically"), UserDefaults::Value(true));
}

TEST_F(Settings, TheLoginSwitchShowsARegistrationMadeOutsideWithoutAnyAnnouncement)
{
    show();
    QQuickItem* toggle = item("launchAtLoginToggle");
    EXPECT_FALSE(toggle->property("checked").toBool());
    rig.home.write("config/autostart/Tessarquindle.desktop",
                   "[Desktop Entry]\nType=Application\nName=Tessarquindle\nExec=true\n");
    // Polls for up to five seconds: the toggle must notice the autostart file without any
    // announcement.
    QTRY_VERIFY_WITH_TIMEOUT(toggle->property("checked").toBool(), 5000);
    QFile::remove(rig.home.filePath("config/autostart/Tessarquindle.desktop"));
    QTRY_VERIFY_WITH_TIMEOUT(!toggle->property("checked").toBool(), 5000);
}

} // namespace
