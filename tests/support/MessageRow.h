#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class Message;

// Messages as the poll makes them: read from a result row of an in-memory database, with the
// text column bound to exactly these bytes (NULL when none), ill-formed UTF-8 included.
std::shared_ptr<const Message> messageFromTextBytes(const std::optional<QByteArray>& text);
std::shared_ptr<const Message> messageWithText(const QString& text);

// A row-made message whose text is then replaced with UTF-16 that no row can produce
// (lone surrogates), and whose formatted sender is set when given.
std::shared_ptr<const Message>
messageWithExactText(const QString& text,
                     const std::optional<QString>& fromPhoneNumberFormatted = std::nullopt);
