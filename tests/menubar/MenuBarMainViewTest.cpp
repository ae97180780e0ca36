/*
 * Checks the popover's main view. It covers the layout over the visual-effect background and which
 * screen is loaded with and without a folder grant. It also checks how the authorization screen
 * reacts to a grant in the folder panel, a grant already stored, and a refusal. The last tests
 * cover the header menu's entries, Escape, and the quit confirmation. The fixture's helpers find
 * objects by name under the view's root. screen() reads the item property of the item named
 * "screen", so comparing it with view->item(...) tells which screen is loaded. Log lines from
 * LogCapture show the grant messages and the watcher's start.
 */
#include "BundleInfoQml.h"
#include "FolderPanel.h"
#include "LogCapture.h"
#include "ScreenRig.h"
#include "VisualEffect.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QPointer>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct MainView : testing::Test {
    ScreenRig rig;

    // EXPECT is used because ASSERT cannot be used in a function that returns a value. A missing
    // object is recorded and null is returned, and callers assert on it.
    static QObject* object(const QuickView& view, const char* name)
    {
        QObject* found = view.root()->findChild<QObject*>(QLatin1String(name));
        EXPECT_TRUE(found) << "no object " << name;
        return found;
    }
    static bool has(const QuickView& view, const char* name)
    {
        // Only instantiated items are found, so this tells whether a screen exists at all, not
        // whether it is visible.
        return view.root()->findChild<QQuickItem*>(QLatin1String(name)) != nullptr;
    }
    static QQuickItem* screen(const QuickView& view)
    {
        return view.item("screen")->property("item").value<QQuickItem*>();
    }
};

TEST_F(MainView, IsThreeHundredSeventyTwoWideOnTheMaterialWithTheHeaderOnTop)
{
    auto view = rig.mainView();
    QQuickItem* root = view->root();
    ASSERT_TRUE(root);
    EXPECT_DOUBLE_EQ(root->width(), 372);
    EXPECT_GE(root->height(), 472);

    QQuickItem* column = view->item("column");
    EXPECT_DOUBLE_EQ(column->x(), 16);
    EXPECT_DOUBLE_EQ(column->y(), 16);
    EXPECT_DOUBLE_EQ(column->width(), 340);
    EXPECT_DOUBLE_EQ(column->property("spacing").toReal(), 24);
    // The 16-pixel margin above and below adds 32. The column counts for at least 440, so the root
    // is never shorter than 472.
    EXPECT_DOUBLE_EQ(root->height(), std::max(440.0, column->height()) + 32);

    auto* background = qobject_cast<VisualEffect*>(view->item("background"));
    ASSERT_TRUE(background && background->view());
    EXPECT_EQ(background->view()->material(), 6);
    EXPECT_EQ(background->view()->blendingMode(), 0);
    EXPECT_FALSE(background->view()->allowsVibrancy());
    EXPECT_FALSE(background->view()->appearance());
    EXPECT_FALSE(background->view()->maskImage());
    // The background fills the whole root.
    EXPECT_EQ(background->size(), root->size());

    QQuickItem* title = view->item("titleText");
    EXPECT_EQ(textOf(title), "Tessarquindle");
    const QFont font = title->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 14);
    EXPECT_EQ(font.weight(), QFont::ExtraBold);
    QQuickItem* menuButton = view->item("menuButton");
    EXPECT_DOUBLE_EQ(menuButton->width(), 100);
    EXPECT_EQ(textOf(menuButton), "Menu");
    // The title takes what the menu leaves: the header spans the column.
    EXPECT_DOUBLE_EQ(title->width() + 8 + menuButton->width(), 340);
    EXPECT_DOUBLE_EQ(view->item("headerSeparator")->width(), 340);
}

TEST_F(MainView, WithoutAGrantShowsTheAuthorizationScreen)
{
    auto view = rig.mainView();
    EXPECT_EQ(screen(*view), view->item("authorizationScreen"));
    EXPECT_FALSE(has(*view, "codeScreen"));

    struct Line {
        const char* name;
        const char* text;
        int pixelSize;
        QFont::Weight weight;
    };
    // Each line is checked for its text, pixel size, weight, and a width that fits the 340 column.
    for (const Line& line : {
             Line{"authorizationTitle", "Authorize Messages access", 22, QFont::Normal},
             Line{"authorizationSubtitle",
                  "The app requires access to the folder where your Messages are stored.", 15,
                  QFont::Normal},
             Line{"stepsHeading", "Steps", 13, QFont::DemiBold},
             Line{"step1", "1. Click the button below.", 13, QFont::Normal},
             Line{"step2", "2. When the MacOS file dialog opens, just click on \"Allow\"", 13,
                  QFont::Normal},
         }) {
        SCOPED_TRACE(line.name);
        QQuickItem* item = view->item(line.name);
        EXPECT_EQ(textOf(item), line.text);
        const QFont font = item->property("font").value<QFont>();
        EXPECT_EQ(font.pixelSize(), line.pixelSize);
        EXPECT_EQ(font.weight(), line.weight);
        // Long texts wrap inside the column.
        EXPECT_LE(item->width(), 340);
    }
    QQuickItem* steps = view->item("stepsList");
    EXPECT_TRUE(steps->clip());
    EXPECT_EQ(textOf(view->item("allowFolderAccessButton")), "Allow folder access");
    shoot(*view, "popover-authorization");
}

TEST_F(MainView, WithAGrantShowsTheCodeScreenAndNeverTheAuthorizationScreen)
{
    rig.grantFolder();
    auto view = rig.mainView();
    EXPECT_EQ(screen(*view), view->item("codeScreen"));
    EXPECT_FALSE(has(*view, "authorizationScreen"));
}

TEST_F(MainView, AGrantInThePanelReplacesTheAuthorizationScreenWithTheCodeScreen)
{
    auto view = rig.mainView();
    QQuickItem* root = view->root();
    LogCapture out;
    click(*view, view->item("allowFolderAccessButton"));
    QFileDialog* panel = visibleFolderPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(has(*view, "authorizationScreen"));

    // Clicking the panel's allow button accepts the folder it opened on.
    allowButton(panel)->click(); // the panel opens in Messages: confirm it as it is
    // The panel's answer is handled after the click returns, so the log and the screen are read
    // only after settling.
    settle();
    const QStringList lines = out.lines();
    ASSERT_GE(lines.size(), 2);
    // The first two lines must come in this order.
    EXPECT_EQ(lines.mid(0, 2), (QStringList{"file access granted", "Access granted"}));
    // The root is the same object: only the screen was replaced, not the view rebuilt.
    EXPECT_EQ(view->root(), root);
    EXPECT_EQ(screen(*view), view->item("codeScreen"));
    EXPECT_FALSE(has(*view, "authorizationScreen"));
    // Replacing the screen showed the code screen: it started the watcher.
    EXPECT_EQ(watcherStartLines(lines).value(0), "Init DB...");
}

TEST_F(MainView, AGrantStoredMeanwhileAnswersWithinThePress)
{
    auto view = rig.mainView();
    // The grant is stored after the view was built, so the view still shows the authorization
    // screen, and the press finds the grant instead of opening a panel.
    rig.grantFolder();
    LogCapture out;
    click(*view, view->item("allowFolderAccessButton"));
    // No panel, no settling: the code screen is there when the press returns.
    EXPECT_EQ(visibleFolderPanel(), nullptr);
    EXPECT_EQ(screen(*view), view->item("codeScreen"));
    EXPECT_EQ(out.lines().value(0), "Access granted");
    // Settling lets events still pending from the press run before the test ends.
    settle();
}

TEST_F(MainView, ARefusalLeavesTheAuthorizationScreenReadyForAnotherPress)
{
    auto view = rig.mainView();
    // The QPointer becomes null if the screen is destroyed. If it still matches after each
    // refusal, the same item survived both.
    QPointer<QQuickItem> authorization = view->item("authorizationScreen");
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        LogCapture out;
        click(*view, view->item("allowFolderAccessButton"));
        QFileDialog* panel = visibleFolderPanel();
        ASSERT_TRUE(panel);
        panel->reject();
        settle();
        const QStringList lines = out.lines();
        // Exactly two lines means a refusal logs nothing further, and in particular no watcher
        // start.
        ASSERT_EQ(lines.size(), 2);
        // Only the prefix of the first line is fixed, so only the prefix is checked.
        EXPECT_TRUE(lines[0].startsWith("file access not granted ")) << lines[0].toStdString();
        EXPECT_EQ(lines[1], "Access not granted");
        EXPECT_EQ(screen(*view), authorization.data());
        EXPECT_FALSE(has(*view, "codeScreen"));
    }
}

TEST_F(MainView, TheMenuListsTheVersionTheLinksAndExit)
{
    auto view = rig.mainView();
    click(*view, view->item("menuButton"));
    QObject* menu = object(*view, "menu");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->property("visible").toBool());

    QStringList entries;
    QStringList symbols;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem* entry = nullptr;
        // itemAt is called through the meta-object system because the menu is a QML object;
        // Q_RETURN_ARG fills entry.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
        ASSERT_TRUE(entry);
        const bool separator = entry->inherits("QQuickMenuSeparator");
        // Separators are recorded as "-", and entries without a symbol give an empty string, so
        // both lists line up index by index.
        entries.append(separator ? QStringLiteral("-") : textOf(entry));
        symbols.append(entry->property("symbol").toString());
    }
    EXPECT_EQ(entries,
              (QStringList{"Version 1.0.0", "-", "Check for updates", "Support", "-", "Exit app"}));
    EXPECT_EQ(symbols, (QStringList{"", "", "questionmark.circle", "questionmark.circle", "",
                                    "power.circle"}));
    QTest::qWait(100); // the symbols are drawn in a frame of their own
    shoot(*view, "popover-menu");
}

TEST_F(MainView, ALinkEntryIsDisabledWhileTheBuildGivesItNoAddress)
{
    auto view = rig.mainView();
    QObject* updates = object(*view, "updatesEntry");
    QObject* support = object(*view, "supportEntry");
    // The build's addresses (none unless it is configured with some).
    EXPECT_EQ(updates->property("enabled").toBool(), !BundleInfoQml::updatesUrl().isEmpty());
    EXPECT_EQ(support->property("enabled").toBool(), !BundleInfoQml::supportUrl().isEmpty());
    struct Case {
        const char* updatesUrl;
        const char* supportUrl;
    };
    for (const Case& c : {Case{"https://example.org/?updates", ""},
                          Case{"", "mailto:help@example.org"}, Case{"", ""}}) {
        SCOPED_TRACE(std::string(c.updatesUrl) + " " + c.supportUrl);
        // Setting the root's properties changes the entries' enabled state, since it is checked
        // right after each assignment.
        view->root()->setProperty("updatesUrl", QString::fromUtf8(c.updatesUrl));
        view->root()->setProperty("supportUrl", QString::fromUtf8(c.supportUrl));
        // The first character is non-zero exactly when the address is not empty.
        EXPECT_EQ(updates->property("enabled").toBool(), *c.updatesUrl != 0);
        EXPECT_EQ(support->property("enabled").toBool(), *c.supportUrl != 0);
    }
    // The exit entry needs none.
    EXPECT_TRUE(object(*view, "exitEntry")->property("enabled").toBool());
}

TEST_F(MainView, TheVersionIsATextThatTheKeyboardAndTheMouseCannotChoose)
{
    auto view = rig.mainView();
    click(*view, view->item("menuButton"));
    QObject* menu = object(*view, "menu");
    QQuickItem* version = view->item("versionEntry");
    EXPECT_EQ(textOf(version), "Version 1.0.0");
    // No command: no highlight, no action, and the menu's arrow keys pass over it.
    EXPECT_FALSE(version->inherits("QQuickMenuItem"));
    // The entry cannot take focus by Tab, so the keyboard cannot reach it that way.
    EXPECT_FALSE(version->activeFocusOnTab());
    // A click on it is no choice: the menu stays open.
    click(*view, version);
    EXPECT_TRUE(menu->property("visible").toBool());
}

TEST_F(MainView, EscapeClosesThePopoverUnlessTheFolderPanelIsAsking)
{
    auto view = rig.mainView();
    QQuickWindow& window = view->window();
    window.requestActivate();
    // Key clicks go to the active window, so the popover must be active before Escape is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The panel is up: Escape belongs to it, and the popover under it stays.
    click(*view, view->item("allowFolderAccessButton"));
    QFileDialog* panel = visibleFolderPanel();
    ASSERT_TRUE(panel);
    // The panel took activation. Reactivating the popover sends Escape to it directly, and it must
    // still stay open while the panel is up.
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    // Rejecting and settling closes the panel, so the next Escape acts on the popover alone.
    panel->reject();
    settle();

    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

// The view only asks its engine to quit; that the application then ends is the host's part,
// tried on the real binary (QuitTest).
TEST_F(MainView, ExitAsksFirstAndOnlyYesAsksToQuit)
{
    auto view = rig.mainView();
    // The spy counts the engine's quit signal, which is all the view emits.
    QSignalSpy quits(qmlEngine(view->root()), &QQmlEngine::quit);
    QObject* dialog = object(*view, "quitConfirmationDialog");
    QObject* exitEntry = object(*view, "exitEntry");
    ASSERT_TRUE(dialog && exitEntry);
    EXPECT_FALSE(dialog->property("visible").toBool());

    // Two rounds show that Cancel leaves the exit entry able to raise the dialog again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Emitting triggered directly starts the exit action without opening the menu.
        QMetaObject::invokeMethod(exitEntry, "triggered");
        // The root's flag drives the dialog's visibility, so both are checked.
        EXPECT_TRUE(view->root()->property("showQuitConfirmationDialog").toBool());
        EXPECT_TRUE(dialog->property("visible").toBool());
        EXPECT_EQ(dialog->property("title").toString(), "Are your sure you want to quit?");
        EXPECT_EQ(textOf(view->item("quitCancelButton")), "Cancel");
        EXPECT_EQ(textOf(view->item("quitConfirmButton")), "Yes, exit");
        if (round == 0)
            shoot(*view, "popover-quit-dialog");
        click(*view, view->item("quitCancelButton"));
        settle();
        EXPECT_FALSE(view->root()->property("showQuitConfirmationDialog").toBool());
        EXPECT_FALSE(dialog->property("visible").toBool());
        EXPECT_EQ(quits.count(), 0);
    }

    QMetaObject::invokeMethod(exitEntry, "triggered");
    click(*view, view->item("quitConfirmButton"));
    // Only the confirm button leads to exactly one quit request.
    EXPECT_EQ(quits.count(), 1);
}

} // namespace
