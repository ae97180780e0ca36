#pragma once

#include "FuzzEnvironment.h"
#include "TypedStreamReader.h"

#include <QByteArrayView>

// Reads `bytes` as an archived message body and checks what must hold whatever they are: the
// result's parts agree with its kind, a damage report quotes nothing of the archive, and bytes
// after a readable root object change nothing (the reader never looks past it).
inline TypedStreamReader::Result readArchiveChecked(QByteArrayView bytes)
{
    const TypedStreamReader::Result result = TypedStreamReader::readAttributedString(bytes);
    switch (result.kind()) {
    case TypedStreamReader::Result::Kind::None:
        FUZZ_CHECK(result.text().isEmpty() && result.errorDescription().isEmpty(), "none");
        break;
    case TypedStreamReader::Result::Kind::Text: {
        FUZZ_CHECK(result.errorDescription().isEmpty(), fuzzQuoted(result.errorDescription()));
        const QByteArray extended = bytes.toByteArray() + QByteArray("\x86\x85\x84\x00", 4);
        const auto again = TypedStreamReader::readAttributedString(extended);
        FUZZ_CHECK(again.isText() && again.text() == result.text(),
                   "trailing bytes changed the result to " + fuzzQuoted(again.errorDescription()));
        break;
    }
    case TypedStreamReader::Result::Kind::Damaged: {
        const QString description = result.errorDescription();
        FUZZ_CHECK(description.startsWith(QLatin1String("damaged archived body: "))
                       && description.size() < 100,
                   fuzzQuoted(description));
        for (const QChar c : description)
            FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() < 0x7F, fuzzQuoted(description));
        FUZZ_CHECK(result.text().isEmpty(), "damaged with a text");
        break;
    }
    }
    return result;
}
