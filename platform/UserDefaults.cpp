#include "UserDefaults.h"

#include "FileChangeWatch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each entry is stored as {"<kind>": value}; bytes travel as base64.
QJsonObject encode(const UserDefaults::Value& value)
{
    return std::visit(
        [](const auto& v) -> QJsonObject {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return {{"bool", v}};
            else if constexpr (std::is_same_v<T, qint64>)
                return {{"int", QString::number(v)}}; // JSON numbers lose 64-bit precision
            else if constexpr (std::is_same_v<T, double>)
                return {{"double", v}};
            else if constexpr (std::is_same_v<T, QString>)
                return {{"string", v}};
            else
                return {{"data", QString::fromLatin1(v.toBase64())}};
        },
        value);
}

std::optional<UserDefaults::Value> decode(const QJsonValue& json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject entry = json.toObject();
    if (entry.size() != 1)
        return std::nullopt;
    const QString kind = entry.begin().key();
    const QJsonValue v = entry.begin().value();
    if (kind == u"bool" && v.isBool())
        return v.toBool();
    if (kind == u"int" && v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok)
            return n;
    }
    if (kind == u"double" && v.isDouble())
        return v.toDouble();
    if (kind == u"string" && v.isString())
        return v.toString();
    if (kind == u"data" && v.isString()) {
        auto result = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
        if (result)
            return *result;
    }
    return std::nullopt;
}

// Qt's JSON parser keeps a string's UTF-8 as it stands and decodes it on use with a decoder that
// drops a leading U+FEFF as if it were a byte-order mark, so a key or text that starts with that
// character would lose it between two runs. Written as the escape \ufeff it reads back as it
// was, so the store escapes it in what it writes and in what it reads. A mark that starts the
// file is left for Qt to skip, and one after an odd run of backslashes is left too: a file
// holding that is damaged either way.
QByteArray escapeByteOrderMarks(const QByteArray& json)
{
    static const QByteArray mark("\xEF\xBB\xBF");
    QByteArray escaped;
    qsizetype copied = 0;
    qsizetype backslashes = 0;
    for (qsizetype at = 0; at < json.size(); ++at) {
        if (at > 0 && backslashes % 2 == 0 && QByteArrayView(json).sliced(at).startsWith(mark)) {
            escaped.append(QByteArrayView(json).sliced(copied, at - copied)).append("\\ufeff");
            copied = at + mark.size();
        }
        backslashes = json[at] == '\\' ? backslashes + 1 : 0;
    }
    if (copied == 0)
        return json;
    return escaped.append(QByteArrayView(json).sliced(copied));
}

void warn(const QString& text)
{
    // Our own diagnostics go to standard error: standard output carries the system's lines.
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

struct FileContents {
    enum Status { Missing, Read, Unopenable } status = Missing;
    QByteArray bytes;
    QString problem; // why it is unopenable
};

// Reads the whole file, refusing anything but a regular file: a FIFO would block the open (and
// start-up with it) until some writer came, a device could hand out bytes forever.
FileContents readRegularFile(const QString& path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return {FileContents::Unopenable, {}, QString::fromLocal8Bit(std::strerror(errno))};
    }
    FileContents contents{FileContents::Read, {}, {}};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        contents = {FileContents::Unopenable, {}, QStringLiteral("not a regular file")};
    } else {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                contents.bytes.append(buffer, n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                contents = {
                    FileContents::Unopenable, {}, QString::fromLocal8Bit(std::strerror(errno))};
                break;
            }
        }
    }
    ::close(fd);
    return contents;
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(defaultFilePath());
    return defaults;
}

QString UserDefaults::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Tessarquindle/defaults.json");
}

UserDefaults::UserDefaults(QString filePath)
    : m_filePath(std::move(filePath))
{
}

UserDefaults::~UserDefaults()
{
    delete m_watch.data();
}

std::optional<UserDefaults::Value> UserDefaults::value(const QString& key) const
{
    load();
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void UserDefaults::setValue(const QString& key, const Value& value)
{
    loadForWrite();
    m_unreadable.remove(key);
    m_values.insert(key, value);
    save();
}

void UserDefaults::removeValue(const QString& key)
{
    loadForWrite();
    const bool hadUnreadable = !m_unreadable.take(key).isUndefined();
    if (m_values.remove(key) > 0 || hadUnreadable)
        save();
}

UserDefaults::FileStamp UserDefaults::stampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        // Only a path that names nothing is no file: a link loop or a folder we may not search
        // is something there, which reading then finds it cannot open.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return {true, -1, 0, 0, 0};
    }
    return {true, static_cast<qint64>(info.st_size), static_cast<quint64>(info.st_ino),
            static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

void UserDefaults::watch() const
{
    QCoreApplication* application = QCoreApplication::instance();
    if (m_watchTried || !application || QThread::currentThread() != application->thread())
        return;
    m_watchTried = true;
    auto* watch = new FileChangeWatch(m_filePath, application);
    if (!watch->isWatching()) {
        delete watch;
        return;
    }
    QObject::connect(watch, &FileChangeWatch::changed, watch, [this] { m_loaded = false; });
    m_watch = watch;
}

void UserDefaults::loadForWrite() const
{
    if (m_loaded && m_watch && stampOf(m_filePath) != m_stamp)
        m_loaded = false;
    load();
}

void UserDefaults::load() const
{
    watch(); // before the file is read, so that no change after the read goes unheard
    if (m_loaded && m_watch)
        return;
    const FileStamp stamp = stampOf(m_filePath);
    if (m_loaded && stamp == m_stamp)
        return;
    m_loaded = true;
    m_stamp = stamp;
    m_values.clear();
    m_unreadable = {};
    m_saveBlocked = false;

    // The stamp has just looked: a missing file is an empty store, with no second look.
    if (!stamp.exists)
        return;
    const FileContents contents = readRegularFile(m_filePath);
    if (contents.status == FileContents::Missing)
        return;
    if (contents.status == FileContents::Unopenable) {
        // Nothing says what it holds (the grant, most likely, behind a wrong permission): it
        // stays as it is, for the next start to read once it can be read again.
        m_saveBlocked = true;
        warn(QStringLiteral("Settings file %1 could not be opened (%2); running on defaults, "
                            "leaving it as it is; changes will not be saved")
                 .arg(m_filePath, contents.problem));
        return;
    }

    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(escapeByteOrderMarks(contents.bytes), &error);
    QString problem;
    if (error.error != QJsonParseError::NoError)
        problem = error.errorString();
    else if (!document.isObject())
        problem = QStringLiteral("not a settings object");

    if (problem.isEmpty()) {
        const QJsonObject root = document.object();
        for (auto it = root.begin(); it != root.end(); ++it) {
            // An entry we cannot read is skipped, not fatal: the rest of the file still counts.
            if (auto value = decode(it.value()))
                m_values.insert(it.key(), *value);
            else
                m_unreadable.insert(it.key(), it.value());
        }
        return;
    }

    const QString aside =
        m_filePath + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzz"));
    if (QFile::rename(m_filePath, aside)) {
        m_stamp = stampOf(m_filePath);
        warn(QStringLiteral("Settings file %1 could not be read (%2); moved to %3, starting empty")
                 .arg(m_filePath, problem, aside));
    } else {
        m_saveBlocked = true;
        warn(QStringLiteral("Settings file %1 could not be read (%2) nor moved aside; changes "
                            "will not be saved")
                 .arg(m_filePath, problem));
    }
}

void UserDefaults::save() const
{
    if (m_saveBlocked)
        return;
    QJsonObject root = m_unreadable;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        root.insert(it.key(), encode(it.value()));

    // The folder grant is the user's own business: folder and file are theirs alone. A folder
    // that already exists keeps the mode it has; the file is replaced whole at each write, and
    // always with ours.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly) || ::fchmod(file.handle(), 0600) != 0
        || file.write(escapeByteOrderMarks(QJsonDocument(root).toJson(QJsonDocument::Indented))) < 0
        || !file.commit()) {
        warn(QStringLiteral("Settings file %1 could not be written: %2")
                 .arg(m_filePath, file.errorString()));
        return;
    }
    m_stamp = stampOf(m_filePath);
}
