#pragma once

#include <QString>

#include <optional>

// A found code with its sender. Deliberately without equality: two finds of the same digits
// are still two events.
struct AuthOTP {
    QString code;
    std::optional<QString> fromPhoneNumber;
};
