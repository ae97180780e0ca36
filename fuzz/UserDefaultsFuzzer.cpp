// The settings file as anything may have left it: each input is the whole file. It is loaded,
// read through the watcher's preferences and by every key it holds, and one preference is
// written. What must hold: a file that cannot be read is moved aside byte for byte, never
// lost; a readable file keeps every entry across the write, those it could read with their
// kind and value, the others as they stood; and the written value reads back.
#include "FuzzEnvironment.h"
#include "NotificationExpirationOptions.h"
#include "StoredPreference.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <map>

namespace {

// In memory where the machine has it: every input writes and renames files.
QTemporaryDir& folder()
{
    static QTemporaryDir dir(QDir("/dev/shm").exists()
                                 ? QStringLiteral("/dev/shm/tq_user_defaults_fuzzer-XXXXXX")
                                 : QDir::tempPath()
                                       + QStringLiteral("/tq_user_defaults_fuzzer-XXXXXX"));
    return dir;
}

void emptyFolder(QDir& dir)
{
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file's entries with every U+FEFF inside a string kept. Qt's parser would drop one that
// starts a string (UserDefaults escapes them for that reason), so each raw mark after the
// first byte becomes the escape \ufeff unless a backslash escapes it, which is damage anyway.
QJsonObject entriesOf(const QByteArray& file)
{
    const QByteArray mark("\xEF\xBB\xBF");
    QByteArray json = file;
    for (qsizetype at = json.indexOf(mark, 1); at > 0; at = json.indexOf(mark, at + 1)) {
        qsizetype run = 0;
        while (at - 1 - run >= 0 && json[at - 1 - run] == '\\')
            ++run;
        if (run % 2 == 0)
            json.replace(at, mark.size(), "\\ufeff");
    }
    return QJsonDocument::fromJson(json).object();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    initializeFuzzer();
    FUZZ_CHECK(folder().isValid(), "no temporary folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QDir dir(folder().path());
    emptyFolder(dir);
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(input) == input.size(),
                   "cannot write the settings file");
    }

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(input, &parseError);
    const bool readable = parseError.error == QJsonParseError::NoError && document.isObject();
    const QJsonObject original = readable ? entriesOf(input) : QJsonObject();
    const QString writtenKey = QStringLiteral("prefNotificationExpiration");

    std::map<QString, UserDefaults::Value> before;
    {
        UserDefaults defaults(path);
        const StoredPreference<bool> copy(true, QStringLiteral("prefCopyToClipboard"), defaults);
        const StoredPreference<bool> paste(false, QStringLiteral("prefPasteAutomatically"),
                                           defaults);
        StoredPreference<NotificationExpirationOptions> expiration(
            NotificationExpirationOptions::fiveteenSeconds, writtenKey, defaults);
        copy.get();
        paste.get();
        expiration.get();
        if (readable) {
            const QStringList keys = original.keys();
            for (const QString& key : keys) {
                if (const auto value = defaults.value(key))
                    before.emplace(key, *value);
            }
        }
        if (readable)
            FUZZ_CHECK(contentsOf(path) == input, "reading changed the file");
        expiration.set(NotificationExpirationOptions::twoMinutes);
    }

    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    const QStringList aside = files.filter(QStringLiteral("defaults.json.damaged-"));
    FUZZ_CHECK(files.contains(QStringLiteral("defaults.json")), "the settings file is gone");
    if (readable) {
        FUZZ_CHECK(aside.isEmpty(), "a readable file was moved aside");
    } else {
        FUZZ_CHECK(aside.size() == 1, "an unreadable file was not moved aside");
        FUZZ_CHECK(contentsOf(dir.filePath(aside.first())) == input,
                   "the file moved aside is not the unreadable file");
    }
    FUZZ_CHECK(files.size() == 1 + aside.size(), "stray files: " + files.join(' ').toStdString());

    UserDefaults reread(path);
    FUZZ_CHECK(reread.value(writtenKey) == UserDefaults::Value(QStringLiteral("2 minutes")),
               "the written preference does not read back");
    for (const auto& [key, value] : before) {
        if (key != writtenKey)
            FUZZ_CHECK(reread.value(key) == value, "entry " + fuzzQuoted(key) + " changed");
    }
    if (readable) {
        // Entries the store cannot read (another kind, a later version's) are still the user's:
        // a write of another key leaves them in the file as they were.
        const QJsonObject written = QJsonDocument::fromJson(contentsOf(path)).object();
        for (auto it = original.begin(); it != original.end(); ++it) {
            if (it.key() != writtenKey && !before.contains(it.key()))
                FUZZ_CHECK(written.value(it.key()) == it.value(),
                           "unreadable entry " + fuzzQuoted(it.key()) + " was not kept");
        }
    }
    return 0;
}
