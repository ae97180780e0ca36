#include "NotificationExpirationOptions.h"

QString rawValue(NotificationExpirationOptions option)
{
    switch (option) {
    case NotificationExpirationOptions::fiveteenSeconds:
        return QStringLiteral("15 seconds");
    case NotificationExpirationOptions::thirtySeconds:
        return QStringLiteral("30 seconds");
    case NotificationExpirationOptions::oneMinute:
        return QStringLiteral("60 seconds");
    case NotificationExpirationOptions::twoMinutes:
        return QStringLiteral("2 minutes");
    case NotificationExpirationOptions::fiveMinutes:
        return QStringLiteral("5 minutes");
    }
    Q_UNREACHABLE();
}

std::optional<NotificationExpirationOptions> notificationExpirationOption(QStringView rawText)
{
    for (const auto option : allNotificationExpirationOptions) {
        if (rawText == rawValue(option))
            return option;
    }
    return std::nullopt;
}
