/*
 * Tests NotificationManager's three stored preferences, the publisher behind one of them, and the
 * order in which the manager announces changes. Each test gets a fresh temporary home and a
 * UserDefaults backed by a JSON file inside it, and builds managers over that store.
 * NotificationManagerTestAccess sets the manager's lastOTP and isObserving, so the signals each
 * assignment emits can be recorded in order. The preference tests cover defaults, stored values of
 * the wrong kind, exact raw-text matching, and writes that must survive rereading the file.
 */
#include "NotificationManager.h"
#include "NotificationManagerTestAccess.h"
#include "TemporaryHome.h"
#include "UserDefaults.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using Access = NotificationManagerTestAccess;

// Every test starts from an empty temporary home, so the defaults file does not exist until
// something is written.
struct Fixture : testing::Test {
    TemporaryHome home;
    UserDefaults defaults{home.filePath("defaults.json")};
};

using Preferences = Fixture;

TEST_F(Preferences, EmptyStoreReadsDefaultsAndStaysEmpty)
{
    NotificationManager manager(defaults);
    EXPECT_TRUE(manager.prefCopyToClipboard.get());
    EXPECT_FALSE(manager.prefPasteAutomatically.wrappedValue());
    EXPECT_EQ(manager.prefNotificationExpiration.get(),
              NotificationExpirationOptions::fiveteenSeconds);
    // Reading the preferences writes nothing: the home stays empty, so not even the defaults file
    // gets created.
    EXPECT_TRUE(QDir(home.path()).isEmpty());
}

TEST_F(Preferences, StoredExpirationTextMustMatchARawTextExactly)
{
    struct Case {
        UserDefaults::Value stored;
        NotificationExpirationOptions expected;
    };
    using O = NotificationExpirationOptions;
    // Only the five exact raw texts map to an option. "1 minute" is no raw text, and a changed
    // case, a trailing space, the empty string, the integer 60 and a boolean all read as the
    // default, fiveteenSeconds.
    const Case cases[] = {
        {QStringLiteral("60 seconds"), O::oneMinute},
        {QStringLiteral("5 minutes"), O::fiveMinutes},
        {QStringLiteral("1 minute"), O::fiveteenSeconds},
        {QStringLiteral("30 Seconds"), O::fiveteenSeconds},
        {QStringLiteral("2 minutes "), O::fiveteenSeconds},
        {QStringLiteral(""), O::fiveteenSeconds},
        {qint64{60}, O::fiveteenSeconds},
        {true, O::fiveteenSeconds},
    };
    NotificationManager manager(defaults);
    for (const auto& c : cases) {
        defaults.setValue("prefNotificationExpiration", c.stored);
        // The store is changed after the manager was built, and get() still follows it, so each
        // read goes back to the store.
        EXPECT_EQ(manager.prefNotificationExpiration.get(), c.expected);
        // A value of the wrong kind is left where it is.
        EXPECT_EQ(defaults.value("prefNotificationExpiration"), c.stored);
    }
}

TEST_F(Preferences, BooleansOfAnotherKindReadAsDefault)
{
    defaults.setValue("prefCopyToClipboard", QStringLiteral("false"));
    defaults.setValue("prefPasteAutomatically", qint64{1});
    NotificationManager manager(defaults);
    // The text "false" and the integer 1 are not booleans, so each preference reads as its
    // default: true for copying, false for pasting.
    EXPECT_TRUE(manager.prefCopyToClipboard.get());
    EXPECT_FALSE(manager.prefPasteAutomatically.wrappedValue());
}

TEST_F(Preferences, WritesStoreUnderThePropertyNamesAndSurviveARestart)
{
    {
        NotificationManager manager(defaults);
        manager.prefCopyToClipboard.set(false);
        manager.prefPasteAutomatically.setWrappedValue(true);
        manager.prefNotificationExpiration.set(NotificationExpirationOptions::twoMinutes);
    }
    // The manager's scope has ended, so a second UserDefaults over the same file sees what reached
    // disk; the expiration is stored as its raw text.
    UserDefaults reread(home.filePath("defaults.json"));
    EXPECT_EQ(reread.value("prefCopyToClipboard"), UserDefaults::Value(false));
    EXPECT_EQ(reread.value("prefPasteAutomatically"), UserDefaults::Value(true));
    EXPECT_EQ(reread.value("prefNotificationExpiration"),
              UserDefaults::Value(QStringLiteral("2 minutes")));
}

TEST(NotificationExpirationOptions, RawTextsRoundTrip)
{
    const QStringList expected{"15 seconds", "30 seconds", "60 seconds", "2 minutes", "5 minutes"};
    QStringList raw;
    // Each option must survive rawValue followed by notificationExpirationOption, and the raw
    // texts must come in declaration order.
    for (const auto option : allNotificationExpirationOptions) {
        raw << rawValue(option);
        EXPECT_EQ(notificationExpirationOption(rawValue(option)), option);
    }
    EXPECT_EQ(raw, expected);
}

using Publishing = Fixture;

TEST_F(Publishing, AnnouncesWhatTheStoreHoldsToCurrentSubscribersOnly)
{
    PublishingAppStorage<bool> storage(false, "prefPasteAutomatically", defaults);
    // This write comes before anyone subscribes, and a later subscriber is not sent it, as the
    // empty check below shows.
    storage.setWrappedValue(true); // nobody listens yet, and nothing is replayed later

    std::vector<bool> heard;
    Cancellable sink = storage.projectedValue().sink([&](const bool& v) {
        // Subscribers run inside the setter, after the store holds the value.
        EXPECT_EQ(defaults.value("prefPasteAutomatically"), UserDefaults::Value(v));
        heard.push_back(v);
    });
    EXPECT_TRUE(heard.empty());

    // Each setter call publishes, including two writes of the same value: three calls, three
    // values heard.
    storage.setWrappedValue(true);
    storage.setWrappedValue(true);
    storage.setWrappedValue(false);
    EXPECT_EQ(heard, (std::vector<bool>{true, true, false}));

    // A write straight to the store changes wrappedValue but reaches no subscriber.
    defaults.setValue("prefPasteAutomatically", true); // another road: announced to nobody
    EXPECT_TRUE(storage.wrappedValue());
    EXPECT_EQ(heard.size(), 3u);

    // Once cancelled, the sink hears no further writes.
    sink.cancel();
    storage.setWrappedValue(false);
    EXPECT_EQ(heard.size(), 3u);
}

using Announcements = Fixture;

// objectWillChange before every assignment, also of the same value; the views' notify signals
// after it, only when the value changed.
TEST_F(Announcements, WillChangeComesBeforeEveryAssignmentAndTheNotifyOnlyAfterAChange)
{
    NotificationManager manager(defaults);
    std::vector<std::string> events;
    QObject::connect(&manager, &NotificationManager::objectWillChange, [&] {
        events.push_back(std::string("will:") + (manager.lastOTP() ? "code" : "none") + ":"
                         + (manager.isObserving() ? "observing" : "idle"));
    });
    QObject::connect(&manager, &NotificationManager::lastOTPChanged,
                     [&] { events.push_back("lastOTPChanged"); });
    QObject::connect(&manager, &NotificationManager::isObservingChanged,
                     [&] { events.push_back("isObservingChanged"); });
    QObject::connect(&manager, &NotificationManager::changeAnnounced,
                     [&] { events.push_back("changeAnnounced"); });

    // Trace: 141 gives only will; 142 gives will (still none) and then lastOTPChanged; 143 is an
    // equal code, so only will; 144 has a new sender, so will and lastOTPChanged; 145 gives will
    // and isObservingChanged; 146 gives only will. changeAnnounced never fires, because no
    // preference changed.
    Access::setLastOTP(manager, std::nullopt);
    Access::setLastOTP(manager, AuthOTP{"1234", std::nullopt});
    Access::setLastOTP(manager, AuthOTP{"1234", std::nullopt});
    Access::setLastOTP(manager, AuthOTP{"1234", QString("(555) 123-4567")});
    Access::setIsObserving(manager, true);
    Access::setIsObserving(manager, true);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "will:none:idle", "will:none:idle", "lastOTPChanged", "will:code:idle",
                          "will:code:idle", "lastOTPChanged", "will:code:idle",
                          "isObservingChanged", "will:code:observing"}));
}

// A preference written through the settings notifies the views at the next announcement, once.
TEST_F(Announcements, APreferenceChangeReachesTheViewsAtTheNextAnnouncementOnce)
{
    NotificationManager manager(defaults);
    int announced = 0;
    QObject::connect(&manager, &NotificationManager::changeAnnounced, [&] { ++announced; });
    // The two view setters announce nothing themselves. The next assignment announces once for
    // both, and later assignments announce nothing more until another preference changes.
    manager.setPrefCopyToClipboardForViews(false);
    manager.setPrefNotificationExpirationForViews("5 minutes");
    EXPECT_EQ(announced, 0);
    Access::setLastOTP(manager, std::nullopt);
    EXPECT_EQ(announced, 1);
    Access::setLastOTP(manager, std::nullopt);
    Access::setIsObserving(manager, true);
    EXPECT_EQ(announced, 1);
    // A direct write to the store also counts as a preference change and is announced at the next
    // assignment.
    defaults.setValue("prefPasteAutomatically", true); // by another road, the same
    Access::setLastOTP(manager, std::nullopt);
    EXPECT_EQ(announced, 2);
}

TEST_F(Announcements, PreferenceWritesAnnounceNothing)
{
    NotificationManager manager(defaults);
    int notices = 0;
    QObject::connect(&manager, &NotificationManager::objectWillChange, [&] { ++notices; });
    manager.prefCopyToClipboard.set(false);
    manager.prefNotificationExpiration.set(NotificationExpirationOptions::fiveMinutes);
    manager.prefPasteAutomatically.setWrappedValue(false);
    EXPECT_EQ(notices, 0);
}

TEST_F(Announcements, ViewsSeeTheCodeAndTheSenderOnlyWhenKnown)
{
    NotificationManager manager(defaults);
    // Without a code the view value is an invalid QVariant. The map carries "fromPhoneNumber" only
    // when a sender is known.
    EXPECT_FALSE(manager.lastOTPForViews().isValid());
    Access::setLastOTP(manager, AuthOTP{"123456", std::nullopt});
    EXPECT_EQ(manager.lastOTPForViews().toMap(), (QVariantMap{{"code", "123456"}}));
    Access::setLastOTP(manager, AuthOTP{"0042", QStringLiteral("(555) 123-4567")});
    EXPECT_EQ(manager.lastOTPForViews().toMap(),
              (QVariantMap{{"code", "0042"}, {"fromPhoneNumber", "(555) 123-4567"}}));
}

} // namespace
