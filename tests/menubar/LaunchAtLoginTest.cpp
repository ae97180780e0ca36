/*
 * Tests LaunchAtLogin, the switch that writes or removes the program's autostart entry under the
 * temporary home, through whatever service its factory makes. The fixture points the config home
 * at that folder, installs a RecordingService that forwards to LoginItemService::mainApp() and
 * records each call, and records each objectWillChange notice with whether the entry existed at
 * that moment, so tests compare one ordered list of calls and notices. The Write tests cover the
 * order of unregister and register, failures and notices; the Read tests cover how the entry file
 * is read and how outside changes are announced; the Toggle tests click the QML
 * LaunchAtLoginToggle.
 */
#include "LaunchAtLogin.h"

#include "LogCapture.h"
#include "LoginItemService.h"
#include "QuickTestSupport.h"
#include "ScopedConfigHome.h"
#include "TemporaryHome.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The real autostart entry, with every call written down on its way through.
class RecordingService final : public LoginItemService {
public:
    // The list belongs to the fixture, whose destructor clears the factory before the list goes
    // away.
    explicit RecordingService(std::vector<std::string>& calls)
        : m_calls(calls)
    {
    }
    Status status() const override
    {
        // Status is recorded before the call, register and unregister after it, since those two
        // record whether they succeeded.
        m_calls.push_back("status");
        return m_real->status();
    }
    bool registerItem(QString* error) override
    {
        const bool ok = m_real->registerItem(error);
        m_calls.push_back(ok ? "register" : "register failed");
        return ok;
    }
    bool unregisterItem(QString* error) override
    {
        const bool ok = m_real->unregisterItem(error);
        m_calls.push_back(ok ? "unregister" : "unregister failed");
        return ok;
    }
    // Watching is forwarded but not recorded, so it never adds to calls.
    QObject* watchChanges(QObject* parent, std::function<void()> onChange) const override
    {
        return m_real->watchChanges(parent, std::move(onChange));
    }

private:
    std::vector<std::string>& m_calls;
    // Each RecordingService wraps its own real service, so the instances the factory makes share
    // nothing but the list.
    std::unique_ptr<LoginItemService> m_real = LoginItemService::mainApp();
};

struct LaunchAtLoginFixture : testing::Test {
    TemporaryHome home;
    ScopedConfigHome configHome{home.path()};
    std::vector<std::string> calls;
    QMetaObject::Connection noticeConnection;

    LaunchAtLoginFixture()
    {
        // Installed first so every status, register and unregister a test causes passes through
        // the recorder.
        LaunchAtLogin::setServiceFactory(
            [this] { return std::make_unique<RecordingService>(calls); });
        // Each notice says what the registration was when it came.
        noticeConnection = QObject::connect(
            &LaunchAtLogin::observable(), &LaunchAtLogin::Observable::objectWillChange, [this] {
                // The file is checked when the notice comes, before the write, so
                // "notice:registered" means an entry existed before the change began.
                calls.push_back(std::string("notice:") + (entryExists() ? "registered" : "none"));
            });
    }
    ~LaunchAtLoginFixture() override
    {
        // Disconnects first so no notice lands in calls after the fixture goes, then clears the
        // factory so the next test does not get a service pointing into this fixture.
        QObject::disconnect(noticeConnection);
        LaunchAtLogin::setServiceFactory(nullptr);
    }

    QString entryPath() const { return home.filePath("autostart/Tessarquindle.desktop"); }
    bool entryExists() const { return QFile::exists(entryPath()); }
    // Goes past the recorder straight to the real service, so it leaves no trace in calls; the
    // ASSERT_TRUE inside this void helper returns only from the helper.
    void registerDirectly() { ASSERT_TRUE(LoginItemService::mainApp()->registerItem()); }
};

using LaunchAtLoginWrite = LaunchAtLoginFixture;

TEST_F(LaunchAtLoginWrite, OnWhileEnabledUnregistersThenRegisters)
{
    registerDirectly();
    LaunchAtLogin::setEnabled(true);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"notice:registered", "status", "unregister", "register"}));
    EXPECT_TRUE(entryExists());
    calls.clear();
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
}

TEST_F(LaunchAtLoginWrite, OnWhileNotEnabledRegistersOnly)
{
    LaunchAtLogin::setEnabled(true);
    // With nothing registered, no unregister comes before the register.
    EXPECT_EQ(calls, (std::vector<std::string>{"notice:none", "status", "register"}));
    calls.clear();
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
}

TEST_F(LaunchAtLoginWrite, OnWhileSwitchedOffInTheSessionRegistersOnlyAndEnables)
{
    home.write("autostart/Tessarquindle.desktop",
               "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\nHidden=true\n");
    LaunchAtLogin::setEnabled(true);
    // The notice finds the hidden file, yet unlike a visible entry it is not unregistered first;
    // the new registration makes the switch read on.
    EXPECT_EQ(calls, (std::vector<std::string>{"notice:registered", "status", "register"}));
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
}

TEST_F(LaunchAtLoginWrite, OffUnregistersAlsoWhenNothingIsRegistered)
{
    registerDirectly();
    LaunchAtLogin::setEnabled(false);
    // Switching off skips the status and unregisters at once.
    EXPECT_EQ(calls, (std::vector<std::string>{"notice:registered", "unregister"}));
    EXPECT_FALSE(entryExists());

    calls.clear();
    LaunchAtLogin::setEnabled(false);
    // The second off, with no entry left, still calls unregister, which fails; the failure is
    // recorded and nothing else follows.
    EXPECT_EQ(calls, (std::vector<std::string>{"notice:none", "unregister failed"}));
    calls.clear();
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    // isEnabled asks the service each time, with no remembered value.
    EXPECT_EQ(calls, (std::vector<std::string>{"status"}));
}

// Switching on where the program's path cannot go into an autostart entry: the switch reads off
// afterwards, and one line says why, whether or not an entry was there before.
TEST_F(LaunchAtLoginWrite, OnWithAPathNoEntryCanCarryStaysOffWithOneLine)
{
    // In the second round registerDirectly leaves an entry first; either way the failing switch
    // must leave no entry behind.
    for (const bool registeredBefore : {false, true}) {
        SCOPED_TRACE(registeredBefore ? "registered before" : "nothing registered");
        if (registeredBefore)
            registerDirectly();
        // This factory replaces the recording one for the rest of the test, so calls is not
        // checked here; the path given is one the entry cannot carry.
        LaunchAtLogin::setServiceFactory([this] {
            return std::make_unique<XdgAutostartLoginItem>(
                entryPath(), QByteArray("/opt/\x1b[2Jtq/Tessarquindle"), "Tessarquindle");
        });
        // Collects the lines logged while it lives; exactly one is allowed.
        LogCapture log;
        LaunchAtLogin::setEnabled(true);
        EXPECT_FALSE(LaunchAtLogin::isEnabled());
        EXPECT_FALSE(entryExists());
        const QStringList lines = log.lines();
        ASSERT_EQ(lines.size(), 1) << lines.join('|').toStdString();
        EXPECT_TRUE(lines[0].startsWith("Launch at login stays off")) << lines[0].toStdString();
    }
}

TEST_F(LaunchAtLoginWrite, OneNoticeBeforeAndOneChangeAfterEveryWrite)
{
    LaunchAtLogin::Observable& observable = LaunchAtLogin::observable();
    std::vector<std::string> order;
    auto before = QObject::connect(&observable, &LaunchAtLogin::Observable::objectWillChange,
                                   [&] { order.push_back("will"); });
    auto after = QObject::connect(&observable, &LaunchAtLogin::Observable::isEnabledChanged, [&] {
        order.push_back(std::string("changed:") + (LaunchAtLogin::isEnabled() ? "on" : "off"));
    });
    // Every write, even a repeated one, gives one notice before and one change after, and the
    // change handler already reads the new value.
    observable.setEnabled(true);
    observable.setEnabled(true);
    observable.setEnabled(false);
    QObject::disconnect(before);
    QObject::disconnect(after);
    EXPECT_EQ(order, (std::vector<std::string>{"will", "changed:on", "will", "changed:on", "will",
                                               "changed:off"}));
}

TEST_F(LaunchAtLoginWrite, TheObservableIsOneObject)
{
    EXPECT_EQ(&LaunchAtLogin::observable(), &LaunchAtLogin::observable());
    // create, given null arguments, returns the same object as observable().
    EXPECT_EQ(LaunchAtLogin::Observable::create(nullptr, nullptr), &LaunchAtLogin::observable());
}

using LaunchAtLoginRead = LaunchAtLoginFixture;

TEST_F(LaunchAtLoginRead, EveryReadAsksTheFileSystem)
{
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    registerDirectly();
    EXPECT_TRUE(LaunchAtLogin::observable().isEnabled());
    // Two reads give two status calls; registerDirectly adds none, so the second read sees the
    // entry only because it asks again.
    EXPECT_EQ(calls, (std::vector<std::string>{"status", "status"}));
}

TEST_F(LaunchAtLoginRead, AHiddenEntryReadsOff)
{
    home.write("autostart/Tessarquindle.desktop",
               "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\nHidden=true\n");
    // The same file reads off with Hidden=true and on once rewritten with Hidden=false.
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    home.write("autostart/Tessarquindle.desktop",
               "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\nHidden=false\n");
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
}

TEST_F(LaunchAtLoginRead, SomethingElseInTheEntrysPlaceReadsOff)
{
    // A folder standing at the entry's path reads off.
    QDir().mkpath(entryPath());
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
}

// Changes made outside (by hand, by the session's settings) are announced as the file system
// reports them, whatever the way; entries of other programs beside ours are not ours to report.
TEST_F(LaunchAtLoginRead, OutsideChangesAreAnnouncedAsTheyHappen)
{
    const QString entry = "autostart/Tessarquindle.desktop";
    const QByteArray text = "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n";
    const struct {
        const char* name;
        std::function<void()> change;
        bool enabled;
    } steps[] = {
        {"entry and folder made", [&] { home.write(entry, text); }, true},
        {"switched off in place",
         [&] {
             QFile file(entryPath());
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("Hidden=true\n");
         },
         false},
        {"replaced", [&] { ASSERT_TRUE(LoginItemService::mainApp()->registerItem()); }, true},
        {"another program's entry, then ours removed",
         [&] {
             home.write("autostart/other.desktop", text);
             QFile::remove(entryPath());
         },
         false},
    };
    int announced = 0;
    const auto connection =
        QObject::connect(&LaunchAtLogin::observable(), &LaunchAtLogin::Observable::isEnabledChanged,
                         [&] { ++announced; });
    // Watching starts before the autostart folder exists, so the first step also checks that a
    // folder made later is picked up.
    LaunchAtLogin::observable().watchOutsideChanges(); // no autostart folder yet
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = announced;
        step.change();
        // Waits for at least one announcement, then requires exactly one per step, and the state
        // read afterwards must be the step's.
        EXPECT_TRUE(waitUntil([&] { return announced > before; }, 5000));
        EXPECT_EQ(announced, before + 1);
        EXPECT_EQ(LaunchAtLogin::isEnabled(), step.enabled);
    }
    QObject::disconnect(connection);
}

// ---- The switch ------------------------------------------------------------------------

struct LaunchAtLoginToggle : LaunchAtLoginFixture {
    // Built after the fixture's constructor has installed the recording factory, since base
    // members come first.
    std::unique_ptr<QuickView> view = QuickView::fromText(
        "import QtQuick\nimport Tessarquindle\nItem { width: 120; height: 40\n"
        "  LaunchAtLoginToggle { objectName: \"toggle\"; anchors.centerIn: parent } }",
        QSize(120, 40));

    QQuickItem* toggle() const { return view->item("toggle"); }
    bool shownOn() const { return toggle()->property("checked").toBool(); }
    void click()
    {
        const QPoint centre =
            toggle()->mapToScene(QPointF(toggle()->width() / 2, toggle()->height() / 2)).toPoint();
        QTest::mouseClick(&view->window(), Qt::LeftButton, {}, centre);
    }
};

TEST_F(LaunchAtLoginToggle, ShowsTheRegistrationAndWritesTheChoice)
{
    ASSERT_TRUE(toggle());
    EXPECT_FALSE(shownOn());
    EXPECT_EQ(toggle()->property("text").toString(), "");
    saveScreenshot(view->grab(), "launch-at-login-off");

    calls.clear();
    click();
    EXPECT_TRUE(entryExists());
    EXPECT_TRUE(shownOn());
    // The click's first record is the notice, made before the entry is written, so it still sees
    // none.
    EXPECT_EQ(calls.front(), "notice:none");
    saveScreenshot(view->grab(), "launch-at-login-on");

    calls.clear();
    click();
    EXPECT_FALSE(entryExists());
    EXPECT_FALSE(shownOn());
    EXPECT_EQ(calls.front(), "notice:registered");
}

TEST_F(LaunchAtLoginToggle, AFailedRegistrationShowsOffSilently)
{
    // The autostart folder cannot be made: a file stands in its place.
    home.write("autostart", "not a folder");
    calls.clear();
    click();
    // At least the notice, the status, the failed register and one more status read afterwards.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"notice:none", "status", "register failed"}));
    // Then the switch reads the real status again.
    EXPECT_EQ(calls.back(), "status");
    // The switch falls back to off with no message shown.
    EXPECT_FALSE(shownOn());
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
}

TEST_F(LaunchAtLoginToggle, ShowsAnOutsideChangeByItself)
{
    EXPECT_FALSE(shownOn());
    registerDirectly();
    // An entry made behind the switch's back reaches it only through the outside-change watch,
    // within 5 s.
    EXPECT_TRUE(waitUntil([&] { return shownOn(); }, 5000));
    QFile::remove(entryPath());
    EXPECT_TRUE(waitUntil([&] { return !shownOn(); }, 5000));
}

TEST_F(LaunchAtLoginToggle, ShowsItsTitleVerbatim)
{
    auto titled = QuickView::fromText("import QtQuick\nimport Tessarquindle\n"
                                      "LaunchAtLoginToggle { objectName: \"t\"; text: \"Start\" }",
                                      QSize(120, 40));
    // A given title is shown unchanged, while the default shown earlier is empty.
    EXPECT_EQ(titled->item("t")->property("text").toString(), "Start");
}

} // namespace
