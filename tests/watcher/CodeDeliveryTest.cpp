/*
 * Tests how a NotificationManager delivers an extracted code: whether it is published, copied to
 * the clipboard and pasted depends on the copy and paste preferences and on the trust fake, and
 * the paste keystroke is expected only once control returns to the event loop. The fixture is both
 * a test and a DeliveryRig, so its manager, keyboard, trust and defaults are at hand; several
 * tests build their own rig per case so that counts start fresh. The clipboard holds a sentinel at
 * the start and every later clipboard change is recorded.
 */
#include "DeliveryRig.h"
#include "LogCapture.h"
#include "Message.h"
#include "MessageRow.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

const QString sentinel = QStringLiteral("left by the user");

struct Delivery : testing::Test, DeliveryRig {
    QStringList clipboardChanges;

    Delivery()
    {
        // Events are processed before connecting so the sentinel's own change is not recorded; the
        // manager is the connection's context, so recording stops when the rig's manager is
        // destroyed.
        QGuiApplication::clipboard()->setText(sentinel);
        QCoreApplication::processEvents();
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &manager,
                         [this] { clipboardChanges << QGuiApplication::clipboard()->text(); });
    }

    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }

    // Lets the event loop run what was queued.
    static void returnToEventLoop() { QCoreApplication::processEvents(); }
};

TEST_F(Delivery, PublishCopyPasteAndTrustDecideWhatHappens)
{
    // All 16 combinations: only publish, copy and trusted together deliver the code, and paste
    // adds one keystroke on top of that.
    for (const bool publish : {false, true}) {
        for (const bool copy : {false, true}) {
            for (const bool paste : {false, true}) {
                for (const bool trusted : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << "publish " << publish << " copy " << copy << " paste " << paste
                                 << " trusted " << trusted);
                    // A rig per combination, so prompts and keyboard calls from one case never
                    // carry into the next.
                    DeliveryRig rig;
                    rig.trust.trusted = trusted;
                    NotificationManager& m = rig.manager;
                    m.prefCopyToClipboard.set(copy);
                    // Written through storage rather than setWrappedValue, which the last test
                    // shows prompting and pasting on its own.
                    m.prefPasteAutomatically.storage.set(paste); // not announced
                    QGuiApplication::clipboard()->setText(sentinel);

                    const auto message = messageWithText("Your code is 739201 - keep it");
                    LogCapture log;
                    const bool found = m.extractCode(message, publish);
                    // Taken before returnToEventLoop, to tell what extractCode did at once from
                    // what it left queued.
                    const QString clipboardAfterPoll = clipboardText();
                    const auto callsInPoll = rig.keyboard.calls().size();
                    returnToEventLoop();
                    EXPECT_TRUE(log.lines().isEmpty());

                    const bool delivered = publish && copy && trusted;
                    EXPECT_TRUE(found);
                    EXPECT_EQ(m.lastMessage(), message);
                    EXPECT_EQ(m.lastOTP().has_value(), publish);
                    if (publish) {
                        EXPECT_EQ(m.lastOTP()->code, "739201");
                        EXPECT_EQ(m.lastOTP()->fromPhoneNumber, message->fromPhoneNumberFormatted);
                    }
                    // Trust is asked once, with true, whenever publish and copy both hold, even
                    // when it is then refused.
                    EXPECT_EQ(rig.trust.prompts,
                              publish && copy ? std::vector<bool>{true} : std::vector<bool>{});
                    EXPECT_EQ(clipboardAfterPoll, delivered ? "739201" : sentinel);
                    EXPECT_EQ(callsInPoll, 0u) << "posted inside the poll";
                    EXPECT_EQ(rig.keyboard.chordsPosted(), delivered && paste ? 1 : 0);
                }
            }
        }
    }
}

TEST_F(Delivery, ClipboardIsClearedThenHoldsTheCodeBeforeTheKeystrokeIsPosted)
{
    manager.prefPasteAutomatically.storage.set(true);
    clipboardChanges.clear();
    ASSERT_TRUE(manager.extractCode(messageWithText("G-552211 is your code"), true));
    // The clipboard is first emptied, then set to the code, both inside extractCode; the keystroke
    // waits for the event loop.
    EXPECT_EQ(clipboardChanges, (QStringList{"", "552211"}));
    EXPECT_EQ(keyboard.chordsPosted(), 0);
    returnToEventLoop();
    EXPECT_EQ(keyboard.chordsPosted(), 1);
    EXPECT_EQ(clipboardText(), "552211");
}

TEST_F(Delivery, TheKeystrokeFollowsTheSystemsStepsAndSurvivesWhatItRefuses)
{
    struct Case {
        const char* name;
        bool refuseSource, refuseKeyDown, refuseKeyUp;
        std::vector<std::string> calls;
    };
    // Without a source the events are still created, marked nosource, with no holdBack or source
    // release; a refused event gets no modifier, post or release, and when nothing is made only
    // the three creation attempts are recorded.
    const Case cases[] = {
        {"everything made",
         false,
         false,
         false,
         {"source", "holdBack", "create:down", "create:up", "modifier:down", "modifier:up",
          "post:down", "post:up", "release:up", "release:down", "release:source"}},
        {"no source",
         true,
         false,
         false,
         {"source", "create:down:nosource", "create:up:nosource", "modifier:down", "modifier:up",
          "post:down", "post:up", "release:up", "release:down"}},
        {"no key-down",
         false,
         true,
         false,
         {"source", "holdBack", "create:down", "create:up", "modifier:up", "post:up", "release:up",
          "release:source"}},
        {"no key-up",
         false,
         false,
         true,
         {"source", "holdBack", "create:down", "create:up", "modifier:down", "post:down",
          "release:down", "release:source"}},
        {"nothing made",
         true,
         true,
         true,
         {"source", "create:down:nosource", "create:up:nosource"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryRig rig;
        rig.keyboard.refuseSource = c.refuseSource;
        rig.keyboard.refuseKeyDown = c.refuseKeyDown;
        rig.keyboard.refuseKeyUp = c.refuseKeyUp;
        rig.manager.pasteFromClipboard();
        // Nothing touches the keyboard until the event loop runs.
        EXPECT_TRUE(rig.keyboard.calls().empty());
        returnToEventLoop();
        EXPECT_EQ(rig.keyboard.calls(), c.calls);
    }
}

TEST_F(Delivery, AQueuedKeystrokeDiesWithItsManager)
{
    // Declared outside the scope so the fake outlives the manager and can still be checked.
    FakeKeyboardEvents caseKeyboard;
    {
        NotificationManager m({defaults, Pasteboard::general(), caseKeyboard, trust});
        m.pasteFromClipboard();
    }
    // The manager is gone by now, so its queued paste must never reach the keyboard.
    returnToEventLoop();
    EXPECT_TRUE(caseKeyboard.calls().empty());
}

TEST_F(Delivery, CopyNeedsACodeButNoTrust)
{
    // No code has been extracted yet, so copying changes nothing at all.
    manager.copyCodeToClipboard();
    EXPECT_EQ(clipboardText(), sentinel);
    EXPECT_TRUE(clipboardChanges.isEmpty());

    manager.prefCopyToClipboard.set(false);
    ASSERT_TRUE(manager.extractCode(messageWithText("Your code is 1234"), true));
    EXPECT_EQ(clipboardText(), sentinel);

    // Copying an existing code on request needs no trust, asks for none and queues no keystroke.
    trust.trusted = false;
    manager.copyCodeToClipboard();
    EXPECT_EQ(clipboardText(), "1234");
    EXPECT_TRUE(trust.prompts.empty());
    returnToEventLoop();
    EXPECT_TRUE(keyboard.calls().empty());
}

TEST_F(Delivery, SwitchingAutomaticPasteOnPastesOnceWhenUntrustedAndOnlyReportsWhenTrusted)
{
    struct Case {
        bool value;
        bool trusted;
        std::vector<bool> prompts;
        int chords;
        QStringList output;
    };
    // Switching on prompts once; untrusted it pastes one chord, trusted it only logs "Access
    // Granted". Switching off does neither.
    const Case cases[] = {
        {true, false, {true}, 1, {}},
        {true, true, {true}, 0, {"Access Granted"}},
        {false, false, {}, 0, {}},
        {false, true, {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " trusted " << c.trusted);
        DeliveryRig rig;
        rig.trust.trusted = c.trusted;
        LogCapture log;
        rig.manager.prefPasteAutomatically.setWrappedValue(c.value);
        EXPECT_EQ(rig.keyboard.chordsPosted(), 0);
        returnToEventLoop();
        EXPECT_EQ(log.lines(), c.output);
        EXPECT_EQ(rig.trust.prompts, c.prompts);
        EXPECT_EQ(rig.keyboard.chordsPosted(), c.chords);
        // In every case the clipboard keeps the sentinel, so a pasted chord carries whatever the
        // user left there.
        EXPECT_EQ(clipboardText(), sentinel);
    }
}

} // namespace
