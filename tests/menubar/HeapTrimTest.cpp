#include "HeapTrim.h"
#include "DeliveryRig.h"
#include "MessageRow.h"
#include "NotificationManagerTestAccess.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

struct HeapTrimming : testing::Test, DeliveryRig {
    HeapTrimming() { manager.prefCopyToClipboard.set(false); }

    int trims = 0;
    HeapTrim trim{manager, [this] { ++trims; }};

    // Waits out the delay after a code, and a little more.
    void settle() { QTest::qWait(HeapTrim::afterCodeMs + 300); }
};

TEST_F(HeapTrimming, TrimsOnceAfterEachNewCodeAndNotAtRepeatedAnnouncements)
{
    ASSERT_TRUE(manager.extractCode(messageWithText("Your code is 482913"), true));
    EXPECT_EQ(trims, 0) << "not before its delivery is done";
    settle();
    EXPECT_EQ(trims, 1);

    // What every poll does when nothing new came: the same code announced again.
    for (int poll = 0; poll < 3; ++poll)
        NotificationManagerTestAccess::setLastOTP(manager, manager.lastOTP());
    settle();
    EXPECT_EQ(trims, 1);

    // The same digits in a new message are a new code.
    ASSERT_TRUE(manager.extractCode(messageWithText("Your code is 482913"), true));
    settle();
    EXPECT_EQ(trims, 2);
}

TEST_F(HeapTrimming, AnExpiredCodeIsNoNewCode)
{
    ASSERT_TRUE(manager.extractCode(messageWithText("Your code is 482913"), true));
    settle();
    NotificationManagerTestAccess::setLastOTP(manager, std::nullopt);
    settle();
    EXPECT_EQ(trims, 1);
}

} // namespace
