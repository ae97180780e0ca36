#include "DBFileAccessManager.h"

#include "Bookmark.h"
#include "FolderPanel.h"
#include "LogCapture.h"
#include "TemporaryHome.h"
#include "UserDefaults.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// Types a path into the panel's name field and confirms it, as a user would.
void choose(QFileDialog* panel, const QString& path)
{
    panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
    allowButton(panel)->click();
}

class DBFileAccessManagerTest : public testing::Test {
protected:
    // Messages exists in every test's home, so the panel can start there and grants have a folder
    // to name.
    DBFileAccessManagerTest() { QDir().mkpath(path("Library/Messages")); }

    QString path(const QString& relative) const
    {
        // An empty relative path names the home itself, so grant("") is a grant on the home
        // folder.
        return relative.isEmpty() ? root : root + u'/' + relative;
    }
    QString key(const QString& relative) const { return "bd_file://" + path(relative); }
    void grant(const QString& relative)
    {
        // Each grant is the bookmark's raw data, which the manager reads back and may rewrite when
        // refreshing.
        defaults.setValue(key(relative),
                          Bookmark::make(QUrl::fromLocalFile(path(relative)))->data());
    }
    // Puts a new folder (a new inode) where the old one was, keeping what lies inside it.
    void replaceFolder(const QString& relative)
    {
        // Renaming first and moving the entries across keeps the contents at the same paths while
        // the folder itself is new, so an earlier bookmark turns stale rather than broken.
        ASSERT_TRUE(QDir().rename(path(relative), path(relative + ".old")));
        ASSERT_TRUE(QDir().mkpath(path(relative)));
        for (const QString& name :
             QDir(path(relative + ".old")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            ASSERT_TRUE(
                QDir().rename(path(relative + ".old/" + name), path(relative + '/' + name)));
        ASSERT_TRUE(QDir(path(relative + ".old")).removeRecursively());
    }
    void clearGrants()
    {
        // The three levels the tests grant at; removing all of them keeps one iteration's grant
        // from satisfying the next.
        for (const QString& relative : QStringList{"Library/Messages", "Library", ""})
            defaults.removeValue(key(relative));
    }

    // Declaration order is construction order: root needs home, and manager needs root and
    // defaults.
    TemporaryHome home;
    // Symlinks are resolved, so expected paths built from root match what the manager reports even
    // when the temporary folder's path runs through a link.
    const QString root = QFileInfo(home.path()).canonicalFilePath();
    UserDefaults defaults{home.filePath("config/defaults.json")};
    DBFileAccessManager manager{root, defaults};
};

TEST_F(DBFileAccessManagerTest, PathsFollowTheHomeFolder)
{
    EXPECT_EQ(manager.homePath, root);
    EXPECT_EQ(manager.dbDirectoryPath, root + "/Library/Messages");
    EXPECT_EQ(manager.dbPath, root + "/Library/Messages/chat.db");
    EXPECT_EQ(manager.tempWindow(), nullptr);
}

TEST_F(DBFileAccessManagerTest, AGrantForMessagesOrAFolderAboveIsHeldOnlyWhileTheCompletionRuns)
{
    for (const QString& granted : QStringList{"Library/Messages", "Library", ""}) {
        SCOPED_TRACE(granted.toStdString());
        clearGrants();
        grant(granted);
        LogCapture out;
        EXPECT_TRUE(manager.hasDatabaseAccess());
        int calls = 0;
        // During the completion exactly the granted folder is held, not Messages when a folder
        // above it was granted.
        manager.accessDatabase([&](bool granted_) {
            ++calls;
            EXPECT_TRUE(granted_);
            EXPECT_EQ(manager.accessBroker.heldAccess(), QStringList{path(granted)});
        });
        // The completion ran once, before accessDatabase returned; afterwards nothing is held and
        // no window exists.
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(manager.accessBroker.heldAccess().isEmpty());
        EXPECT_EQ(manager.tempWindow(), nullptr);
        EXPECT_TRUE(out.lines().isEmpty()) << out.lines().join(u'|').toStdString();
    }
}

TEST_F(DBFileAccessManagerTest, WithoutAGrantAccessDatabaseFailsAtOnceWithTheNoWindowLine)
{
    LogCapture out;
    // With no grant the completion gets false before accessDatabase returns, one log line says
    // there is no window, and no panel opens.
    EXPECT_FALSE(manager.hasDatabaseAccess());
    std::optional<bool> answer;
    manager.accessDatabase([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, false);
    ASSERT_EQ(out.lines().size(), 1);
    EXPECT_TRUE(out.lines().first().contains("no window")) << out.lines().first().toStdString();
    EXPECT_EQ(visibleFolderPanel(), nullptr);
}

TEST_F(DBFileAccessManagerTest, AStaleGrantIsReplacedAndStillGrants)
{
    for (const QString& granted : QStringList{"Library/Messages", "Library"}) {
        SCOPED_TRACE(granted.toStdString());
        clearGrants();
        grant(granted);
        // Raw stored data, compared after the folder is replaced to see that the grant was
        // rewritten.
        const auto before = defaults.value(key(granted));
        replaceFolder(granted);

        // hasDatabaseAccess itself refreshes the stale grant, so the stored data changes here, and
        // the later accessDatabase leaves it as it is.
        EXPECT_TRUE(manager.hasDatabaseAccess());
        const auto after = defaults.value(key(granted));
        ASSERT_TRUE(after);
        EXPECT_NE(after, before);
        const auto refreshed = Bookmark::fromData(std::get<QByteArray>(*after));
        ASSERT_TRUE(refreshed);
        EXPECT_FALSE(refreshed->resolve()->isStale);

        bool answer = false;
        manager.accessDatabase([&](bool granted_) { answer = granted_; });
        EXPECT_TRUE(answer);
        EXPECT_EQ(defaults.value(key(granted)), after); // refreshed once, not again
    }
}

TEST_F(DBFileAccessManagerTest, AGrantWhoseFolderIsGoneGrantsNothing)
{
    grant("Library/Messages");
    // The grant stays stored but names nothing, so there is no access and accessDatabase takes the
    // no-window path.
    ASSERT_TRUE(QDir(path("Library/Messages")).removeRecursively());
    EXPECT_FALSE(manager.hasDatabaseAccess());
    LogCapture out;
    std::optional<bool> answer;
    manager.accessDatabase([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, false);
    EXPECT_EQ(out.lines().size(), 1); // the no-window line
}

TEST_F(DBFileAccessManagerTest, AGrantedFolderThatCannotBeReadAnymoreFailsToStart)
{
    grant("Library/Messages");
    // Made before the folder goes, so it cannot take over the folder's inode: the grant is
    // stale, is refreshed, and still names a folder.
    home.write("Library/Messages.new", "a file where the folder was");
    ASSERT_TRUE(QDir(path("Library/Messages")).removeRecursively());
    ASSERT_TRUE(QDir().rename(path("Library/Messages.new"), path("Library/Messages")));

    // The stale grant is refreshed and counts for hasDatabaseAccess, yet accessDatabase answers
    // false and logs exactly this line.
    EXPECT_TRUE(manager.hasDatabaseAccess());
    LogCapture out;
    std::optional<bool> answer;
    manager.accessDatabase([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, false);
    EXPECT_EQ(out.lines(),
              QStringList{"Unexpectedly failed to startAccessingSecurityScopedResource"});
}

TEST_F(DBFileAccessManagerTest, AHomePathThatFormsNoURLDoesNothing)
{
    // "%20" would parse, naming "a b": a grant there must not count for "a%20b".
    QDir().mkpath(path("a b/Library/Messages"));
    grant("a b/Library/Messages");
    // Each of these home paths must give no access and run neither completion at all, not even
    // with false; no window, panel or log line appears either.
    for (const QString& homePath :
         {path("a b"), path("a%zz"), path("a%20b"), path("a#b"), QStringLiteral("relative/home")}) {
        SCOPED_TRACE(homePath.toStdString());
        DBFileAccessManager odd(homePath, defaults);
        LogCapture out;
        int calls = 0;
        EXPECT_FALSE(odd.hasDatabaseAccess());
        odd.accessDatabase([&](bool) { ++calls; });
        odd.requestDatabaseAccess([&](bool) { ++calls; });
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(odd.tempWindow(), nullptr);
        EXPECT_EQ(visibleFolderPanel(), nullptr);
        EXPECT_TRUE(out.lines().isEmpty());
    }
}

TEST_F(DBFileAccessManagerTest, ARequestWhenGrantedAnswersAtOnceWithoutAWindow)
{
    grant("Library");
    LogCapture out;
    std::optional<bool> answer;
    // Unlike accessDatabase, an already granted request answers true without holding any access
    // during its completion.
    manager.requestDatabaseAccess([&](bool granted) {
        answer = granted;
        EXPECT_TRUE(manager.accessBroker.heldAccess().isEmpty());
    });
    EXPECT_EQ(answer, true);
    EXPECT_EQ(manager.tempWindow(), nullptr);
    EXPECT_EQ(visibleFolderPanel(), nullptr);
    EXPECT_TRUE(out.lines().isEmpty());
}

TEST_F(DBFileAccessManagerTest, ThePanelAsksForMessagesInAFloatingWindow)
{
    struct Case {
        std::optional<QString> displayName;
        QString message;
    };
    // With and without a display name; without one the message names "This App".
    for (const Case& c :
         {Case{QStringLiteral("Tessarquindle"), "Tessarquindle needs to access 'Messages' to "
                                                "continue. Click Allow to continue."},
          Case{std::nullopt,
               "This App needs to access 'Messages' to continue. Click Allow to continue."}}) {
        SandboxAccessSettings settings = SandboxAccessSettings::defaults();
        settings.displayName = c.displayName;
        DBFileAccessManager asking(root, defaults, settings);
        LogCapture out;
        bool called = false;
        asking.requestDatabaseAccess([&](bool) { called = true; });

        QWidget* window = asking.tempWindow();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        // A plain window: a tool window without a parent would name a hidden one as its owner.
        // (Its place above the others is asked of the window manager on X11.)
        EXPECT_EQ(window->windowType(), Qt::Window);
        // The floating window sits at the primary screen's top-left corner.
        EXPECT_EQ(window->pos(), QGuiApplication::primaryScreen()->geometry().topLeft());

        QFileDialog* panel = visibleFolderPanel();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->parentWidget(), window);
        // The panel is modal to that window, starts in Messages, shows folders only, hides hidden
        // entries and the new-folder button, and uses Qt's own dialog.
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        EXPECT_EQ(panel->windowTitle(), "Allow Access");
        EXPECT_EQ(allowButton(panel)->text(), "Allow");
        EXPECT_EQ(panel->findChild<QLabel*>("sandboxAccessMessage")->text(), c.message);
        EXPECT_EQ(panel->directory().absolutePath(), path("Library/Messages"));
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory); // folders only
        EXPECT_FALSE(panel->filter().testFlag(QDir::Hidden));
        EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_TRUE(panel->findChild<QToolButton*>("newFolderButton")->isHidden());
        // Opening the panel calls nothing back and logs nothing.
        EXPECT_FALSE(called);
        EXPECT_TRUE(out.lines().isEmpty());
    }
}

TEST_F(DBFileAccessManagerTest, ThePanelStartsAtTheNearestFolderThatExists)
{
    struct Case {
        QString removed;
        QString start;
    };
    // The loop keeps its removals: first Messages goes and the panel starts in Library, then
    // Library goes too and it starts at the home; each request replaces the previous panel.
    for (const Case& c : {Case{"Library/Messages", "Library"}, Case{"Library", ""}}) {
        ASSERT_TRUE(QDir(path(c.removed)).removeRecursively());
        manager.requestDatabaseAccess([](bool) {});
        QFileDialog* panel = visibleFolderPanel();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->directory().absolutePath(), path(c.start));
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    }
}

TEST_F(DBFileAccessManagerTest, OnlyMessagesAndTheFoldersAboveItAreEnabled)
{
    // Folders whose names only begin like Messages or Library, and a folder below Messages, must
    // be disabled: the expectations match whole path components, not string prefixes.
    for (const QString& folder : QStringList{"Library/Messages/Attachments", "Library/MessagesOld",
                                             "Library/Other", "LibraryOld", "Other"})
        QDir().mkpath(path(folder));
    manager.requestDatabaseAccess([](bool) {});
    QFileDialog* panel = visibleFolderPanel();
    ASSERT_TRUE(panel);
    const QAbstractProxyModel* model = panel->proxyModel();
    ASSERT_TRUE(model);
    auto* files = qobject_cast<QFileSystemModel*>(model->sourceModel());
    ASSERT_TRUE(files);
    const auto enabled = [&](const QString& p) {
        const QModelIndex index = model->mapFromSource(files->index(p));
        EXPECT_TRUE(index.isValid()) << p.toStdString();
        return model->flags(index).testFlag(Qt::ItemIsEnabled);
    };
    // The whole path up to "/" stays enabled, so the user can walk down to Messages from anywhere
    // above.
    for (const QString& on : {path("Library/Messages"), path("Library"), root, QStringLiteral("/")})
        EXPECT_TRUE(enabled(on)) << on.toStdString();
    for (const QString& off : QStringList{"Library/Messages/Attachments", "Library/MessagesOld",
                                          "Library/Other", "LibraryOld", "Other"})
        EXPECT_FALSE(enabled(path(off))) << off.toStdString();
}

TEST_F(DBFileAccessManagerTest, ChoosingAFolderOffThePathIsRefusedAndThePanelStays)
{
    for (const QString& folder :
         QStringList{"Library/Messages/Attachments", "Library/MessagesOld", "Other"})
        QDir().mkpath(path(folder));
    LogCapture out;
    bool called = false;
    manager.requestDatabaseAccess([&](bool) { called = true; });
    QFileDialog* panel = visibleFolderPanel();
    ASSERT_TRUE(panel);
    // Each wrong folder brings up the named refusal box; once it is accepted the same panel is
    // still showing, and nothing is granted or called back.
    for (const QString& folder :
         QStringList{"Library/Messages/Attachments", "Library/MessagesOld", "Other"}) {
        choose(panel, path(folder));
        settle();
        auto* refusal = panel->findChild<QMessageBox*>("sandboxAccessRefusal");
        ASSERT_TRUE(refusal) << folder.toStdString();
        EXPECT_TRUE(refusal->isVisible());
        EXPECT_EQ(refusal->text(), "Please allow the originally requested location");
        refusal->accept();
        settle();
        EXPECT_EQ(visibleFolderPanel(), panel);
    }
    EXPECT_FALSE(called);
    EXPECT_TRUE(manager.tempWindow());
    EXPECT_TRUE(out.lines().isEmpty());
    EXPECT_FALSE(manager.hasDatabaseAccess());
}

TEST_F(DBFileAccessManagerTest, ChoosingMessagesOrAFolderAboveGrantsAndThenClosesTheWindow)
{
    for (const QString& chosen : QStringList{"Library/Messages", "Library"}) {
        SCOPED_TRACE(chosen.toStdString());
        clearGrants();
        LogCapture out;
        int calls = 0;
        // The completion sees the window still open and the chosen folder held; both are gone once
        // settle returns.
        manager.requestDatabaseAccess([&](bool granted) {
            ++calls;
            EXPECT_TRUE(granted);
            EXPECT_TRUE(manager.tempWindow()); // closed only after the completion
            EXPECT_EQ(manager.accessBroker.heldAccess(), QStringList{path(chosen)});
        });
        const QPointer<QWidget> window = manager.tempWindow();
        QFileDialog* panel = visibleFolderPanel();
        ASSERT_TRUE(panel);
        if (chosen == "Library/Messages")
            allowButton(panel)->click(); // the panel opens in Messages: confirm it as it is
        else
            choose(panel, path(chosen));
        settle();

        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(defaults.value(key(chosen)));
        // Exactly one log line on success.
        EXPECT_EQ(out.lines(), QStringList{"file access granted"});
        EXPECT_EQ(manager.tempWindow(), nullptr);
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(visibleFolderPanel(), nullptr);
        EXPECT_TRUE(manager.accessBroker.heldAccess().isEmpty());
        EXPECT_TRUE(manager.hasDatabaseAccess());
    }
}

TEST_F(DBFileAccessManagerTest, CancellingReportsNotGrantedAndClosesTheWindow)
{
    LogCapture out;
    std::optional<bool> answer;
    manager.requestDatabaseAccess([&](bool granted) { answer = granted; });
    QFileDialog* panel = visibleFolderPanel();
    ASSERT_TRUE(panel);
    // Rejecting the panel reports false once, logs a "not granted" line, closes the window and
    // stores no grant.
    panel->reject();
    settle();
    EXPECT_EQ(answer, false);
    ASSERT_EQ(out.lines().size(), 1);
    EXPECT_TRUE(out.lines().first().startsWith("file access not granted "));
    EXPECT_EQ(manager.tempWindow(), nullptr);
    EXPECT_EQ(visibleFolderPanel(), nullptr);
    EXPECT_FALSE(defaults.value(key("Library/Messages")));
}

TEST_F(DBFileAccessManagerTest, ChoosingTheRootFolderIsNoGrant)
{
    // "/" is never looked up, so choosing it must not be reported as a grant.
    LogCapture out;
    std::optional<bool> answer;
    manager.requestDatabaseAccess([&](bool granted) { answer = granted; });
    QFileDialog* panel = visibleFolderPanel();
    ASSERT_TRUE(panel);
    choose(panel, QStringLiteral("/"));
    settle();
    // Choosing "/" ends the request like a cancel: false, one "not granted" line and the window
    // closed.
    EXPECT_EQ(answer, false);
    ASSERT_EQ(out.lines().size(), 1);
    EXPECT_TRUE(out.lines().first().startsWith("file access not granted "));
    EXPECT_EQ(manager.tempWindow(), nullptr);
}

TEST_F(DBFileAccessManagerTest, ASecondRequestReplacesTheFirstWindow)
{
    int firstCalls = 0;
    manager.requestDatabaseAccess([&](bool) { ++firstCalls; });
    // A QPointer, so the first window's deletion can be seen.
    const QPointer<QWidget> first = manager.tempWindow();
    std::optional<bool> second;
    manager.requestDatabaseAccess([&](bool granted) { second = granted; });
    // The second request deletes the first window at once, and the first completion is never
    // called, even after the new panel grants.
    EXPECT_TRUE(first.isNull());
    QFileDialog* panel = visibleFolderPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->parentWidget(), manager.tempWindow());
    LogCapture out;
    allowButton(panel)->click();
    settle();
    EXPECT_EQ(second, true);
    EXPECT_EQ(firstCalls, 0);
}

// Answers every text of the broker's context with a marked copy.
class MarkingTranslator : public QTranslator {
public:
    // Non-empty, so Qt consults this translator at all.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        // An empty result for other contexts makes Qt fall back to the source text, so only the
        // broker's texts come out marked.
        return qstrcmp(context, "SandboxAccessBroker") == 0
                   ? QStringLiteral("[%1]").arg(QString::fromUtf8(sourceText))
                   : QString();
    }
};

TEST_F(DBFileAccessManagerTest, ThePanelTextsAreTranslated)
{
    MarkingTranslator translator;
    // Installed only while the manager is built: the title and button still come out marked though
    // the translator is gone when the panel opens, so those texts are fixed at construction.
    QCoreApplication::installTranslator(&translator);
    DBFileAccessManager asking(root, defaults);
    QCoreApplication::removeTranslator(&translator);
    QDir().mkpath(path("Other"));

    asking.requestDatabaseAccess([](bool) {});
    QFileDialog* panel = visibleFolderPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), "[Allow Access]");
    EXPECT_EQ(allowButton(panel)->text(), "[Allow]");
    // Installed again only around choose, and the refusal is looked up without settling, so its
    // text is translated while the click is handled.
    QCoreApplication::installTranslator(&translator);
    choose(panel, path("Other"));
    QCoreApplication::removeTranslator(&translator);
    auto* refusal = panel->findChild<QMessageBox*>("sandboxAccessRefusal");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text(), "[Please allow the originally requested location]");
}

} // namespace
