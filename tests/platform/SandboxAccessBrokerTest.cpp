/*
 * Tests SandboxAccessBroker, which decides whether a file URL may be reached by looking up a
 * stored bookmark under a grant key in UserDefaults and, when allowed, asks the user with a folder
 * panel. The fixture creates Library/Messages in a temporary home whose path is resolved through
 * links, and its grant helper stores a bookmark under the broker's own key. The tests cover how
 * URLs normalise to keys and the refusal of the root and of damaged bookmarks. They also cover
 * permissions that pass without a grant, failure kinds when asking is or isn't allowed, granting
 * through the panel, and that the panel opens on the main thread.
 */
#include "SandboxAccessBroker.h"

#include "Bookmark.h"
#include "FolderPanel.h"
#include "LogCapture.h"
#include "TemporaryHome.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A permission set that accepts only a grant, so readable or writable access on its own does not
// satisfy it.
const SandboxPermissions grantOnly = SandboxPermission::grant;

class SandboxAccessBrokerTest : public testing::Test {
protected:
    // The constructor body runs after all members are built, so root is already set here.
    SandboxAccessBrokerTest() { QDir().mkpath(path("Library/Messages")); }

    QString path(const QString& relative) const { return root + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
    void grant(const QString& relative)
    {
        defaults.setValue(SandboxAccessBroker::grantKey(url(relative)),
                          Bookmark::make(url(relative))->data());
    }

    TemporaryHome home;
    // Keys hold resolved paths; the temporary folder itself may lie behind a link.
    const QString root = QFileInfo(home.path()).canonicalFilePath();
    UserDefaults defaults{home.filePath("config/defaults.json")};
    SandboxAccessBroker broker{defaults};
};

TEST_F(SandboxAccessBrokerTest, EveryFormOfAFolderURLGivesTheSameKey)
{
    ASSERT_TRUE(QFile::link(path("Library"), path("LibraryLink")));
    const QString key = QStringLiteral("bd_file://") + root + QStringLiteral("/Library/Messages");
    for (const QString& form : {
             QStringLiteral("file://%1/Library/Messages"),
             QStringLiteral("file://%1/Library/Messages/"), // as a folder panel hands it over
             QStringLiteral("file://%1/Library/./Messages"),
             QStringLiteral("file://%1/Library/Other/../Messages"),
             QStringLiteral("file://%1/LibraryLink/Messages"),
         }) {
        EXPECT_EQ(SandboxAccessBroker::grantKey(QUrl(form.arg(root))), key) << form.toStdString();
    }
    // Not there yet: links are still resolved as far as the path exists.
    EXPECT_EQ(SandboxAccessBroker::grantKey(url("LibraryLink/Messages/New")), key + "/New");
}

// Even with a bookmark stored under the root key, neither a folder below it nor / itself is
// granted. Empty and non-file URLs are refused as well.
TEST_F(SandboxAccessBrokerTest, TheRootFolderIsNeverLookedUp)
{
    defaults.setValue(QStringLiteral("bd_file:///"),
                      Bookmark::make(QUrl(QStringLiteral("file:///")))->data());
    EXPECT_FALSE(broker.isGranted(url("Library/Messages"), grantOnly));
    EXPECT_FALSE(broker.isGranted(QUrl(QStringLiteral("file:///")), grantOnly));
    EXPECT_FALSE(broker.isGranted(QUrl(), grantOnly));
    EXPECT_FALSE(broker.isGranted(QUrl(QStringLiteral("https://example.com/Library")), grantOnly));
}

// Each damaged value is stored under the real key: junk bytes, a truncated bookmark, JSON with a
// relative path, a bookmark field other than 1, a non-boolean folder, an oversized inode, an
// array, empty bytes and a text value. None of them may grant access.
TEST_F(SandboxAccessBrokerTest, DamagedBookmarksGrantNothing)
{
    const QByteArray good = Bookmark::make(url("Library/Messages"))->data();
    const QList<UserDefaults::Value> damaged = {
        QByteArray("\x00\xff\x13 not a bookmark", 18),
        good.left(good.size() / 2),
        QByteArray(
            R"({"bookmark":1,"path":"relative/Messages","folder":true,"device":"1","inode":"2"})"),
        QByteArray(R"({"bookmark":7,"path":"/","folder":true,"device":"1","inode":"2"})"),
        QByteArray(R"({"bookmark":1,"path":"/","folder":"yes","device":"1","inode":"2"})"),
        QByteArray(
            R"({"bookmark":1,"path":"/","folder":true,"device":"1","inode":"99999999999999999999999"})"),
        QByteArray(R"([1, 2, 3])"),
        QByteArray(),
        QStringLiteral("a text where bytes belong"),
    };
    for (const auto& value : damaged) {
        defaults.setValue(SandboxAccessBroker::grantKey(url("Library/Messages")), value);
        EXPECT_FALSE(broker.isGranted(url("Library/Messages"), grantOnly));
    }
}

TEST_F(SandboxAccessBrokerTest, OtherAcceptablePermissionsPassWithoutAGrantToOpen)
{
    // The item is readable (tests run as root, so it is writable as well) but not granted.
    struct Case {
        SandboxPermissions acceptable;
        QString item;
        bool succeeds;
    };
    // An empty permission set succeeds even for a missing item, while read on a missing item
    // fails. A success of this kind leaves no access held.
    const QList<Case> cases = {
        {SandboxPermission::read, "Library/Messages", true},
        {SandboxPermission::readWrite, "Library/Messages", true},
        {SandboxPermissions(), "Library/Missing", true}, // nothing asked for
        {SandboxPermission::read, "Library/Missing", false},
        {grantOnly, "Library/Messages", false},
    };
    for (const Case& c : cases) {
        bool succeeded = false;
        // mayAsk is false and no window is given, so these results arrive without any panel.
        broker.access(url(c.item), c.acceptable, false, nullptr, true,
                      [&](const SandboxAccessResult& result) {
                          succeeded = std::holds_alternative<SandboxAccessRecord>(result);
                          EXPECT_TRUE(broker.heldAccess().isEmpty());
                      });
        EXPECT_EQ(succeeded, c.succeeds) << c.item.toStdString() << " " << c.acceptable.toInt();
    }
}

TEST_F(SandboxAccessBrokerTest, WithoutAGrantItFailsByWhatItMayDo)
{
    struct Case {
        bool mayAsk;
        SandboxAccessFailure::Kind kind;
        qsizetype lines;
    };
    // When it may not ask, the failure is permissionNeeded and nothing is logged. When it may ask
    // but has no window, the failure is noWindow with one logged line. In both cases the record
    // lists read and readWrite.
    for (const Case& c : {Case{false, SandboxAccessFailure::Kind::permissionNeeded, 0},
                          Case{true, SandboxAccessFailure::Kind::noWindow, 1}}) {
        LogCapture out;
        std::optional<SandboxAccessFailure> failure;
        broker.access(url("Library/Messages"), grantOnly, c.mayAsk, nullptr, true,
                      [&](const SandboxAccessResult& result) {
                          if (const auto* f = std::get_if<SandboxAccessFailure>(&result))
                              failure = *f;
                      });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, c.kind);
        EXPECT_EQ(failure->record.permissions,
                  SandboxPermission::read | SandboxPermission::readWrite);
        EXPECT_FALSE(failure->description().isEmpty());
        EXPECT_EQ(out.lines().size(), c.lines) << out.lines().join(u'|').toStdString();
    }
}

// The panel opens on the file's folder in file-picking mode with the file preselected. Choosing
// either the file or its folder succeeds, holds access to what was chosen and stores a grant under
// that choice's key. Both keys are removed at the start so each round begins ungranted.
TEST_F(SandboxAccessBrokerTest, AFileItemCanBeGrantedAsTheFileOrThroughItsFolder)
{
    home.write("Library/Messages/chat.db", "db");
    const QString db = path("Library/Messages/chat.db");
    for (const QString& chosen : {db, path("Library/Messages")}) {
        defaults.removeValue(SandboxAccessBroker::grantKey(url("Library/Messages/chat.db")));
        defaults.removeValue(SandboxAccessBroker::grantKey(url("Library/Messages")));
        QWidget window;
        window.show();
        std::optional<SandboxAccessResult> result;
        QStringList held;
        broker.access(url("Library/Messages/chat.db"), grantOnly, true, &window, true,
                      [&](const SandboxAccessResult& r) {
                          result = r;
                          held = broker.heldAccess();
                      });
        QFileDialog* panel = visibleFolderPanel();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(panel->directory().absolutePath(), path("Library/Messages"));
        EXPECT_EQ(panel->selectedFiles(), QStringList{db});

        const QPointer<QFileDialog> answered = panel;
        panel->selectFile(chosen);
        allowButton(panel)->click();
        // Processing events delivers the panel's answer to the callback and lets the panel be
        // released.
        QCoreApplication::processEvents();
        EXPECT_TRUE(answered.isNull()); // released with the answer, though the window stays
        ASSERT_TRUE(result);
        EXPECT_TRUE(std::holds_alternative<SandboxAccessRecord>(*result)) << chosen.toStdString();
        EXPECT_EQ(held, QStringList{chosen});
        EXPECT_TRUE(defaults.value(SandboxAccessBroker::grantKey(QUrl::fromLocalFile(chosen))));
    }
}

// access is called on another thread and returns before any panel exists. The panel appears only
// once the main thread processes events, and it is owned by that thread and parented to the given
// window.
TEST_F(SandboxAccessBrokerTest, APanelAskedForFromAnotherThreadOpensOnTheMainThread)
{
    QWidget window;
    window.show();
    std::thread([&] {
        broker.access(url("Library/Messages"), grantOnly, true, &window, true,
                      [](const SandboxAccessResult&) {});
    }).join();
    EXPECT_EQ(visibleFolderPanel(), nullptr);
    QCoreApplication::processEvents();
    QFileDialog* panel = visibleFolderPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->thread(), QThread::currentThread());
    EXPECT_EQ(panel->parentWidget(), &window);
}

} // namespace
