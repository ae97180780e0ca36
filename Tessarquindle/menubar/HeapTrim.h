#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class Message;
class NotificationManager;

// Hands the heap's free pages back to the system at the two moments that leave many behind:
// once start-up has settled (the QML engine's loading, the threads that ended since), and a
// moment after each newly found code (the first one also loads the phone-number metadata).
// glibc keeps freed memory for reuse otherwise, and a tray utility idles for days. The polls in
// between cost nothing here but a comparison.
class HeapTrim : public QObject {
    Q_OBJECT

public:
    // `trim` does the trimming (tests count the calls).
    explicit HeapTrim(NotificationManager& manager, std::function<void()> trim = &HeapTrim::trimNow,
                      QObject* parent = nullptr);

    // After start-up: the Qt thread pool lets its idle threads go after 30 s.
    static constexpr int afterStartMs = 40000;
    // After a new code: its delivery (clipboard, badge, popover) is done by then.
    static constexpr int afterCodeMs = 1000;

    // malloc_trim where the C library has it.
    static void trimNow();

private:
    void schedule(int delayMs);

    NotificationManager& m_manager;
    std::function<void()> m_trim;
    std::weak_ptr<const Message> m_seen;
    QTimer m_timer;
};
