#include "UserDefaults.h"
#include "TemporaryHome.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList filesIn(const TemporaryHome& home)
{
    return QDir(home.path())
        .entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
}

TEST(UserDefaults, EveryKindRoundTripsThroughTheFileWithItsKindAndVerbatimKey)
{
    TemporaryHome home;
    const QString path = home.filePath("config/defaults.json");
    const QString grantKey = QStringLiteral("bd_file:///home/anna/Library/Messages/");
    const QByteArray bookmark("\x00\x01\xff binary", 11);
    {
        UserDefaults defaults(path);
        defaults.setValue("flag", true);
        defaults.setValue("count", qint64{9007199254740993}); // not exact as a double
        defaults.setValue("ratio", 0.25);
        defaults.setValue("text", QStringLiteral("15 seconds"));
        defaults.setValue(grantKey, bookmark);
    }
    UserDefaults reread(path);
    EXPECT_EQ(reread.value("flag"), UserDefaults::Value(true));
    EXPECT_EQ(reread.value("count"), UserDefaults::Value(qint64{9007199254740993}));
    EXPECT_EQ(reread.value("ratio"), UserDefaults::Value(0.25));
    EXPECT_EQ(reread.value("text"), UserDefaults::Value(QStringLiteral("15 seconds")));
    EXPECT_EQ(reread.value(grantKey), UserDefaults::Value(bookmark));
    EXPECT_TRUE(home.read("config/defaults.json").contains(grantKey.toUtf8()));

    reread.removeValue("flag");
    EXPECT_FALSE(UserDefaults(path).value("flag").has_value());
}

TEST(UserDefaults, ReadingAMissingKeyNeverCreatesTheFile)
{
    TemporaryHome home;
    UserDefaults defaults(home.filePath("defaults.json"));
    EXPECT_FALSE(defaults.value("prefCopyToClipboard").has_value());
    EXPECT_TRUE(filesIn(home).isEmpty());
}

TEST(UserDefaults, UnreadableEntriesAreSkippedAndTheRestKept)
{
    TemporaryHome home;
    home.write(
        "defaults.json",
        R"({"good": {"bool": true}, "odd": {"bool": "yes"}, "bare": 3, "blob": {"data": "!!"}})");
    UserDefaults defaults(home.filePath("defaults.json"));
    EXPECT_EQ(defaults.value("good"), UserDefaults::Value(true));
    EXPECT_FALSE(defaults.value("odd").has_value());
    EXPECT_FALSE(defaults.value("bare").has_value());
    EXPECT_FALSE(defaults.value("blob").has_value());
}

// Found by the settings-file fuzzer: writing any key used to drop every entry the store could
// not read. They are the user's (or a later version's), so they stay as they stood until their
// own key is written or removed.
TEST(UserDefaults, UnreadableEntriesSurviveWritesOfOtherKeys)
{
    TemporaryHome home;
    home.write("defaults.json", R"({"prefCopyToClipboard": {"bool": "yes"}, "bare": 3,)"
                                R"( "later": {"date": "2026-01-01"}, "gone": {"int": "x"}})");
    const QString path = home.filePath("defaults.json");
    UserDefaults defaults(path);
    defaults.setValue("prefNotificationExpiration", QStringLiteral("2 minutes"));
    defaults.removeValue("gone");

    const QJsonObject written = QJsonDocument::fromJson(home.read("defaults.json")).object();
    EXPECT_EQ(written.value("prefCopyToClipboard"), QJsonObject({{"bool", "yes"}}));
    EXPECT_EQ(written.value("bare"), QJsonValue(3));
    EXPECT_EQ(written.value("later"), QJsonObject({{"date", "2026-01-01"}}));
    EXPECT_FALSE(written.contains("gone"));
    EXPECT_FALSE(UserDefaults(path).value("prefCopyToClipboard").has_value());

    defaults.setValue("prefCopyToClipboard", false);
    EXPECT_EQ(UserDefaults(path).value("prefCopyToClipboard"), UserDefaults::Value(false));
    EXPECT_EQ(UserDefaults(path).value("prefNotificationExpiration"),
              UserDefaults::Value(QStringLiteral("2 minutes")));
}

// Found by the settings-file fuzzer: Qt's JSON reading drops a U+FEFF that starts a string, so a
// key or text starting with one changed between two runs, and so did an unreadable entry that
// held one.
TEST(UserDefaults, AByteOrderMarkStartingAKeyOrTextSurvivesTheFile)
{
    TemporaryHome home;
    const QString path = home.filePath("defaults.json");
    const QString mark(QChar(0xFEFF));
    {
        UserDefaults defaults(path);
        defaults.setValue(mark + "key", QStringLiteral("value"));
        defaults.setValue("text", mark + "value");
    }
    UserDefaults reread(path);
    EXPECT_EQ(reread.value(mark + "key"), UserDefaults::Value(QStringLiteral("value")));
    EXPECT_EQ(reread.value("text"), UserDefaults::Value(mark + "value"));

    // Raw in UTF-8, as an editor writes them, after the file's own byte-order mark.
    home.write("raw.json", "\xEF\xBB\xBF{\"\xEF\xBB\xBFk\": {\"string\": \"\xEF\xBB\xBFv\"},"
                           " \"x\": {\"\xEF\xBB\xBF\": 0}, \"y\": \"\\\\\xEF\xBB\xBF\"}");
    UserDefaults raw(home.filePath("raw.json"));
    EXPECT_EQ(raw.value(mark + "k"), UserDefaults::Value(mark + "v"));
    raw.setValue("other", true);
    const QJsonObject written = QJsonDocument::fromJson(home.read("raw.json")).object();
    EXPECT_EQ(written.value("x").toObject().keys(), QStringList{mark});
    EXPECT_EQ(written.value("y").toString(), "\\" + mark);
    EXPECT_EQ(UserDefaults(home.filePath("raw.json")).value(mark + "k"),
              UserDefaults::Value(mark + "v"));
}

// A damaged file is moved aside untouched; the store reads as empty and the next write starts
// a fresh file, so nothing of the old one is lost.
TEST(UserDefaults, DamagedFileIsMovedAsideAndNeverOverwritten)
{
    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        {"truncated json", R"({"prefCopyToClipboard": {"bool": fal)"},
        {"not an object", "[1, 2, 3]"},
        {"binary noise", QByteArray("\x00\xff\xfe garbage", 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        home.write("defaults.json", c.content);
        UserDefaults defaults(home.filePath("defaults.json"));
        EXPECT_FALSE(defaults.value("prefCopyToClipboard").has_value());

        const QStringList aside = QDir(home.path()).entryList({"defaults.json.damaged-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(home.read(aside.first()), c.content);

        defaults.setValue("prefCopyToClipboard", false);
        EXPECT_EQ(UserDefaults(home.filePath("defaults.json")).value("prefCopyToClipboard"),
                  UserDefaults::Value(false));
        EXPECT_EQ(home.read(aside.first()), c.content);
    }
}

// The file permissions of an ordinary user for the object's lifetime when the tests run as root
// (CI does): root opens any file whatever its mode. The paths given are handed to that user.
class OrdinaryUserScope {
public:
    explicit OrdinaryUserScope(const QStringList& paths)
    {
        if (::geteuid() != 0)
            return;
        const passwd* nobody = ::getpwnam("nobody");
        const uid_t user = nobody ? nobody->pw_uid : 65534;
        for (const QString& path : paths) {
            if (::lchown(QFile::encodeName(path).constData(), user, gid_t(-1)) != 0)
                return;
        }
        m_switched = ::seteuid(user) == 0;
    }
    ~OrdinaryUserScope()
    {
        if (m_switched) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    OrdinaryUserScope(const OrdinaryUserScope&) = delete;
    OrdinaryUserScope& operator=(const OrdinaryUserScope&) = delete;

    bool permissionsApply() const { return ::geteuid() != 0; }

private:
    bool m_switched = false;
};

// What stands at the path of the file, as a listing of what can be told without opening it.
std::string describe(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return "nothing";
    return QStringLiteral("mode %1 ino %2 size %3 mtime %4")
        .arg(info.st_mode, 0, 8)
        .arg(info.st_ino)
        .arg(info.st_size)
        .arg(info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec)
        .toStdString();
}

// A settings file that cannot be opened says nothing of what it holds: it stays as it is (the
// grant may be in it), the store runs on defaults and says so, writes stay in memory, and once
// it can be read again the next start has everything back. None of these may block start-up.
TEST(UserDefaults, AFileThatCannotBeOpenedStaysAsItIsAndComesBackOnceReadable)
{
    const QByteArray saved =
        R"({"prefCopyToClipboard": {"bool": false}, "bd_file:///home/a/Library/Messages/": )"
        R"({"data": "Z3JhbnQ="}})";
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        std::function<void(const QString& path)> makeReadable;
    };
    const auto chmodTo = [](mode_t mode) {
        return [mode](const QString& path) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        };
    };
    const auto replaceWithSaved = [&saved](const QString& path) {
        QFile::remove(path);
        QDir(path).removeRecursively();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(saved);
    };
    const Case cases[] = {
        {"no permission",
         [&](const QString& path) {
             replaceWithSaved(path);
             chmodTo(0)(path);
         },
         chmodTo(0600)},
        {"a folder in its place",
         [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path + "/inner")); },
         replaceWithSaved},
        {"a FIFO in its place",
         [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path), 0600), 0); },
         replaceWithSaved},
        {"a link to itself", [](const QString& path) { ASSERT_TRUE(QFile::link(path, path)); },
         replaceWithSaved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        const QString path = home.filePath("defaults.json");
        c.make(path);
        const std::string before = describe(path);
        testing::internal::CaptureStderr();
        {
            OrdinaryUserScope ordinary({home.path(), path});
            if (!ordinary.permissionsApply()) {
                testing::internal::GetCapturedStderr();
                std::printf("[ SKIPPED  ] %s: running as root and unable to act as another user\n",
                            c.name);
                continue;
            }
            UserDefaults defaults(path);
            EXPECT_FALSE(defaults.value("prefCopyToClipboard").has_value());
            defaults.setValue("prefCopyToClipboard", true);
            EXPECT_EQ(defaults.value("prefCopyToClipboard"), UserDefaults::Value(true));
        }
        const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_TRUE(said.contains("could not be opened") && said.contains("running on defaults"))
            << said.toStdString();
        EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
        EXPECT_EQ(describe(path), before);
        EXPECT_EQ(filesIn(home), QStringList{"defaults.json"});

        c.makeReadable(path);
        const OrdinaryUserScope ordinary({home.path(), path});
        UserDefaults nextStart(path);
        EXPECT_EQ(nextStart.value("prefCopyToClipboard"), UserDefaults::Value(false));
        EXPECT_EQ(nextStart.value("bd_file:///home/a/Library/Messages/"),
                  UserDefaults::Value(QByteArray("grant")));
    }
}

// The grant is the user's own: only they can read the file, nobody else list the folder.
TEST(UserDefaults, TheFileIsTheOwnersAloneAndSoIsAFolderItCreates)
{
    TemporaryHome home;
    const QString path = home.filePath("config/Tessarquindle/defaults.json");
    const auto mode = [](const QString& path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    };
    UserDefaults defaults(path);
    defaults.setValue("prefCopyToClipboard", true);
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(mode(home.filePath("config/Tessarquindle")), 0700u);

    // One written before, readable by all, is the owner's alone from our next write of it; the
    // folder it is in, made by someone else, keeps its mode.
    home.write("old/defaults.json", R"({"prefCopyToClipboard": {"bool": false}})");
    ASSERT_EQ(::chmod(QFile::encodeName(home.filePath("old/defaults.json")), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home.filePath("old")), 0755), 0);
    UserDefaults old(home.filePath("old/defaults.json"));
    EXPECT_EQ(old.value("prefCopyToClipboard"), UserDefaults::Value(false));
    EXPECT_EQ(mode(home.filePath("old/defaults.json")), 0644u) << "reading changes nothing";
    old.setValue("prefPasteAutomatically", true);
    EXPECT_EQ(mode(home.filePath("old/defaults.json")), 0600u);
    EXPECT_EQ(mode(home.filePath("old")), 0755u);
}

TEST(UserDefaults, AFailedWriteKeepsRunningAndTheValueInMemory)
{
    TemporaryHome home;
    home.write("blocker", "a file where a folder should be");
    UserDefaults defaults(home.filePath("blocker/defaults.json"));
    defaults.setValue("prefPasteAutomatically", true);
    EXPECT_EQ(defaults.value("prefPasteAutomatically"), UserDefaults::Value(true));
    EXPECT_EQ(home.read("blocker"), QByteArray("a file where a folder should be"));
}

TEST(UserDefaults, ReplacingTheFileLeavesNoTemporaryFilesBehind)
{
    TemporaryHome home;
    UserDefaults defaults(home.filePath("defaults.json"));
    for (int i = 0; i < 20; ++i)
        defaults.setValue("n", qint64{i});
    EXPECT_EQ(filesIn(home), QStringList{"defaults.json"});
    EXPECT_EQ(UserDefaults(home.filePath("defaults.json")).value("n"),
              UserDefaults::Value(qint64{19}));
}

} // namespace

namespace {

// Another process (here: another store on the same file) writing between our reads is seen
// once the event loop has brought the news, and our next write, even before that, keeps what
// it wrote.
TEST(UserDefaults, WritesOfAnotherProcessAreSeenAndKept)
{
    TemporaryHome home;
    UserDefaults ours(home.filePath("defaults.json"));
    UserDefaults theirs(home.filePath("defaults.json"));
    EXPECT_FALSE(ours.value("prefPasteAutomatically").has_value());

    theirs.setValue("prefPasteAutomatically", true);
    EXPECT_TRUE(waitUntil(
        [&] { return ours.value("prefPasteAutomatically") == UserDefaults::Value(true); }, 5000));

    theirs.setValue("bd_file:///home/a/Library/Messages", QByteArray("grant"));
    ours.setValue("prefCopyToClipboard", false);
    UserDefaults reread(home.filePath("defaults.json"));
    EXPECT_EQ(reread.value("bd_file:///home/a/Library/Messages"),
              UserDefaults::Value(QByteArray("grant")));
    EXPECT_EQ(reread.value("prefPasteAutomatically"), UserDefaults::Value(true));
    EXPECT_EQ(reread.value("prefCopyToClipboard"), UserDefaults::Value(false));
}

// What another process does to the file is learnt from the file system as it happens, whatever
// the way: written in place, replaced, made readable, removed, the folder made afresh.
TEST(UserDefaults, OutsideChangesOfEveryKindAreSeen)
{
    TemporaryHome home;
    const QString path = home.filePath("config/Tessarquindle/defaults.json");
    UserDefaults ours(path);
    const auto sees = [&](const std::optional<UserDefaults::Value>& expected) {
        return waitUntil([&] { return ours.value("prefCopyToClipboard") == expected; }, 5000);
    };
    const auto inPlace = [&](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate)); // same inode
        file.write(text);
    };
    EXPECT_FALSE(ours.value("prefCopyToClipboard").has_value()); // not even the folder yet

    home.write("config/Tessarquindle/defaults.json", R"({"prefCopyToClipboard": {"bool": true}})");
    EXPECT_TRUE(sees(true)) << "folder and file made";
    inPlace(R"({"prefCopyToClipboard": {"bool": false}})");
    EXPECT_TRUE(sees(false)) << "written in place";
    UserDefaults(path).setValue("prefCopyToClipboard", true);
    EXPECT_TRUE(sees(true)) << "replaced by an atomic save";

    const OrdinaryUserScope ordinary(
        {home.path(), home.filePath("config"), home.filePath("config/Tessarquindle"), path});
    if (ordinary.permissionsApply()) {
        ASSERT_EQ(::chmod(QFile::encodeName(path), 0), 0);
        EXPECT_TRUE(sees(std::nullopt)) << "made unreadable";
        ASSERT_EQ(::chmod(QFile::encodeName(path), 0600), 0);
        EXPECT_TRUE(sees(true)) << "made readable again";
    }
    QFile::remove(path);
    EXPECT_TRUE(sees(std::nullopt)) << "removed";
}

} // namespace
