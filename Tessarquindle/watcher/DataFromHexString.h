#pragma once

#include <QByteArray>
#include <QStringView>
#include <optional>

// Decodes hexadecimal text (digits 0-9, A-F, a-f, two per byte) into bytes. The empty text
// gives empty bytes; an odd number of digits or any other UTF-16 code unit gives none.
std::optional<QByteArray> dataFromHexString(QStringView text);
