#include "HeapTrim.h"

#include "NotificationManager.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

HeapTrim::HeapTrim(NotificationManager& manager, std::function<void()> trim, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_trim(std::move(trim))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_trim(); });
    // Not the views' lastOTPChanged: the same digits in a new message change nothing they show,
    // but the new message's delivery has allocated all the same. The message is in place by the
    // time its code is announced.
    connect(&manager, &NotificationManager::objectWillChange, this, [this] {
        // Announced at every poll; only a message not seen before counts.
        const std::shared_ptr<const Message>& message = m_manager.lastMessage();
        if (!message || m_seen.lock() == message)
            return;
        m_seen = message;
        schedule(afterCodeMs);
    });
    schedule(afterStartMs);
}

void HeapTrim::schedule(int delayMs)
{
    // Of two moments due, the earlier one wins: one trim serves both.
    if (!m_timer.isActive() || m_timer.remainingTime() > delayMs)
        m_timer.start(delayMs);
}

void HeapTrim::trimNow()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
