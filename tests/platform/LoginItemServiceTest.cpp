/*
 * Tests XdgAutostartLoginItem, which registers the application to start at login by writing a
 * desktop entry file and reports its status by reading that file back. Each AutostartEntry test
 * works on an entry path inside a temporary home, so registering, replacing, removing and status
 * parsing are all seen through the file alone. Further tests cover how a program path is quoted
 * for the Exec line, which paths are refused with one logged line, and that mainApp writes under
 * the configured home and starts the running binary.
 */
#include "LoginItemService.h"

#include "LogCapture.h"
#include "ScopedConfigHome.h"
#include "TemporaryHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using Status = LoginItemService::Status;

// The autostart folder is not created in advance, so the first registration has to make it.
struct AutostartEntry : testing::Test {
    TemporaryHome home;
    QString path = home.filePath("config/autostart/Tessarquindle.desktop");
    XdgAutostartLoginItem item{path, "/opt/tq/bin/Tessarquindle", QStringLiteral("Tessarquindle")};
};

TEST_F(AutostartEntry, RegisteringWritesTheEntryAndItsFolder)
{
    EXPECT_EQ(item.status(), Status::notRegistered);
    QString error;
    ASSERT_TRUE(item.registerItem(&error)) << error.toStdString();
    EXPECT_EQ(item.status(), Status::enabled);
    EXPECT_EQ(home.read("config/autostart/Tessarquindle.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Tessarquindle\n"
              "Exec=/opt/tq/bin/Tessarquindle\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-Delay=5\n");
    // Only the entry: the atomic write leaves no temporary file behind.
    EXPECT_EQ(QDir(home.filePath("config/autostart")).entryList(QDir::Files),
              QStringList{"Tessarquindle.desktop"});
}

// An existing entry with Hidden=true reads as requiring approval. Registering writes a fresh entry
// rather than editing the old one, so the Hidden key is gone.
TEST_F(AutostartEntry, RegisteringAgainReplacesTheEntry)
{
    home.write("config/autostart/Tessarquindle.desktop", "[Desktop Entry]\nHidden=true\n");
    EXPECT_EQ(item.status(), Status::requiresApproval);
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), Status::enabled);
    EXPECT_FALSE(home.read("config/autostart/Tessarquindle.desktop").contains("Hidden"));
}

TEST_F(AutostartEntry, UnregisteringRemovesItAndFailsWhenThereIsNone)
{
    ASSERT_TRUE(item.registerItem());
    EXPECT_TRUE(item.unregisterItem());
    EXPECT_EQ(item.status(), Status::notRegistered);
    EXPECT_FALSE(QFile::exists(path));
    QString error;
    EXPECT_FALSE(item.unregisterItem(&error));
    EXPECT_FALSE(error.isEmpty());
}

// Only keys in the [Desktop Entry] group count, with spaces around '=' allowed. Hidden=true or
// X-GNOME-Autostart-enabled=false switch the entry off. A commented line, the same key under
// another group, the opposite values and an empty file all leave it enabled.
TEST_F(AutostartEntry, SwitchedOffEntriesAreNotEnabled)
{
    const struct {
        const char* text;
        Status status;
    } cases[] = {
        {"[Desktop Entry]\nExec=x\n", Status::enabled},
        {"[Desktop Entry]\nExec=x\nHidden=true\n", Status::requiresApproval},
        {"[Desktop Entry]\nHidden = true\n", Status::requiresApproval},
        {"[Desktop Entry]\nHidden=false\n", Status::enabled},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", Status::requiresApproval},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", Status::enabled},
        {"[Desktop Entry]\n#Hidden=true\n", Status::enabled},
        {"[Desktop Entry]\nExec=x\n[Desktop Action quit]\nHidden=true\n", Status::enabled},
        {"", Status::enabled},
    };
    for (const auto& c : cases) {
        home.write("config/autostart/Tessarquindle.desktop", c.text);
        EXPECT_EQ(item.status(), c.status) << c.text;
    }
}

// A folder sitting where the entry belongs gives notFound, and registration does not replace it.
TEST_F(AutostartEntry, SomethingElseInItsPlaceIsNotFound)
{
    QDir().mkpath(path);
    EXPECT_EQ(item.status(), Status::notFound);
    EXPECT_FALSE(item.registerItem());
}

// A plain file named like the autostart folder makes that folder impossible to create, so
// registration reports an error and no entry appears.
TEST_F(AutostartEntry, AnUnmakeableFolderFailsTheRegistration)
{
    home.write("config/autostart", "a file, not a folder");
    QString error;
    EXPECT_FALSE(item.registerItem(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(item.status(), Status::notRegistered);
}

// An entry is UTF-8 text whose values hold no control character (tab, newline and carriage
// return have escapes). A program path that breaks either is refused with one line on standard
// output, and no entry is written: it would be invalid, or start another program.
TEST_F(AutostartEntry, AProgramPathNoEntryCanCarryLeavesItOffWithOneLine)
{
    const struct {
        const char* name;
        QByteArray path;
        const char* refusal; // empty: the entry carries it
    } cases[] = {
        {"plain", "/opt/tq/bin/Tessarquindle", ""},
        {"UTF-8 beyond ASCII", "/home/j\xC3\xBCrgen/Programme/Tessarquindle \xE2\x9C\x93", ""},
        {"a U+FFFD that is really in the name", "/x/\xEF\xBF\xBD/Tessarquindle", ""},
        {"tab, newline and carriage return", "/x/a\tb\nc\rd", ""},
        {"a C0 control", QByteArray("/x/\x01start"), "control characters"},
        {"an escape sequence", "/x/\x1b[31mred", "control characters"},
        {"DEL", "/x/del\x7f", "control characters"},
        {"a C1 control (CSI)",
         "/x/\xC2\x9B"
         "31m",
         "control characters"},
        {"Latin-1", "/home/\xE9t\xE9/Tessarquindle", "bytes that are not UTF-8"},
        {"an overlong slash", "/x/\xC0\xAF", "bytes that are not UTF-8"},
        {"a lone surrogate", "/x/\xED\xA0\x80", "bytes that are not UTF-8"},
        {"cut short", "/x/\xE2\x9C", "bytes that are not UTF-8"},
    };
    // Each case starts from no entry and a fresh item, so a refusal is checked against a missing
    // file rather than one left behind by the previous case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        XdgAutostartLoginItem item(path, c.path, QStringLiteral("Tessarquindle"));
        LogCapture log;
        QString error;
        const bool registered = item.registerItem(&error);
        const QStringList lines = log.lines();
        if (*c.refusal) {
            EXPECT_FALSE(registered);
            EXPECT_EQ(error, c.refusal);
            EXPECT_EQ(item.status(), Status::notRegistered);
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines[0].startsWith("Launch at login stays off: "))
                << lines[0].toStdString();
            EXPECT_TRUE(lines[0].contains(c.refusal));
            // The logged line names the reason but must not echo the offending control character
            // itself.
            EXPECT_TRUE(std::none_of(lines[0].begin(), lines[0].end(), [](QChar ch) {
                return ch.category() == QChar::Other_Control;
            })) << "a control character went out raw";
        } else {
            EXPECT_TRUE(registered) << error.toStdString();
            EXPECT_EQ(item.status(), Status::enabled);
            EXPECT_TRUE(lines.isEmpty()) << lines.join('|').toStdString();
            const QByteArray entry = home.read("config/autostart/Tessarquindle.desktop");
            EXPECT_TRUE(entry.isValidUtf8());
            // For accepted paths no written line may hold a byte below 0x20 or DEL, so a tab,
            // newline or carriage return in the path must have gone out as an escape.
            for (const QByteArray& line : entry.split('\n')) {
                EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char b) {
                    return uchar(b) < 0x20 || b == 0x7f;
                })) << line.toStdString();
            }
        }
    }
}

// The expected values are C++ literals, so each backslash appears doubled once more. For /x/"q"
// the value is "/x/\\"q\\"": quoted, with two backslashes before each inner quote. A plain path
// stays unquoted, % doubles to %%, and a newline becomes a backslash followed by n.
TEST(AutostartExec, ArgumentsAreQuotedAndEscapedByTheDesktopEntryRules)
{
    using X = XdgAutostartLoginItem;
    EXPECT_EQ(X::execArgument("/usr/bin/tessarquindle"), "/usr/bin/tessarquindle");
    EXPECT_EQ(X::execArgument("/home/a b/app"), "\"/home/a b/app\"");
    // Inside quotes ", `, $ and \ take a backslash; then every backslash doubles as in any
    // string value.
    EXPECT_EQ(X::execArgument("/x/\"q\""), "\"/x/\\\\\"q\\\\\"\"");
    EXPECT_EQ(X::execArgument("/x/$HOME`"), "\"/x/\\\\$HOME\\\\`\"");
    EXPECT_EQ(X::execArgument("/x/back\\slash"), "\"/x/back\\\\\\\\slash\"");
    EXPECT_EQ(X::execArgument("/x/100%"), "/x/100%%");
    EXPECT_EQ(X::execArgument("/x/it's (1)"), "\"/x/it's (1)\"");
    EXPECT_EQ(X::execArgument("/x/new\nline"), "\"/x/new\\nline\"");
}

// ScopedConfigHome points the configuration home at the temporary folder for this scope, so
// defaultEntryPath lands in its autostart folder. The Exec line must hold the absolute path of the
// test binary, quoted by execArgument.
TEST(AutostartMainApp, EntryLiesInTheConfigHomeAndStartsTheRunningBinary)
{
    TemporaryHome home;
    const ScopedConfigHome configHome(home.path());
    EXPECT_EQ(XdgAutostartLoginItem::defaultEntryPath(),
              home.filePath("autostart/Tessarquindle.desktop"));
    ASSERT_TRUE(LoginItemService::mainApp()->registerItem());
    const QByteArray entry = home.read("autostart/Tessarquindle.desktop");
    const QString binary = QCoreApplication::applicationFilePath();
    EXPECT_TRUE(QFileInfo(binary).isAbsolute());
    EXPECT_TRUE(
        entry.contains("\nExec=" + XdgAutostartLoginItem::execArgument(binary).toUtf8() + "\n"));
    EXPECT_EQ(LoginItemService::mainApp()->status(), LoginItemService::Status::enabled);
}

} // namespace
