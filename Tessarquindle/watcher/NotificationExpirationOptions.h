#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// How long a code stays on show after its message arrived. The raw text is both the stored
// value and the SQLite date modifier of the poll's window.
enum class NotificationExpirationOptions {
    fiveteenSeconds,
    thirtySeconds,
    oneMinute,
    twoMinutes,
    fiveMinutes,
};

inline constexpr std::array allNotificationExpirationOptions{
    NotificationExpirationOptions::fiveteenSeconds, NotificationExpirationOptions::thirtySeconds,
    NotificationExpirationOptions::oneMinute,       NotificationExpirationOptions::twoMinutes,
    NotificationExpirationOptions::fiveMinutes,
};

QString rawValue(NotificationExpirationOptions option);

// Exactly the five raw texts, character for character; anything else is none.
std::optional<NotificationExpirationOptions> notificationExpirationOption(QStringView rawText);
