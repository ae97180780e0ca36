#include "LoginItemService.h"

#include "BundleInfo.h"
#include "FileChangeWatch.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

#include <climits>
#include <unistd.h>

namespace {

// The running executable's path as the kernel names it. Qt's own is decoded text, in which
// bytes that are not UTF-8 have already turned into U+FFFD, naming another file.
QByteArray executablePathBytes()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length > 0 && size_t(length) < sizeof buffer)
        return QByteArray(buffer, length);
    return QFile::encodeName(QCoreApplication::applicationFilePath());
}

bool isUnescapableControl(char32_t c)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7f && c <= 0x9f);
}

// A path shown in a line, where no control character goes raw (one could drive the terminal):
// those are shown as \xNN, and so is every byte beyond ASCII of a path that is not UTF-8.
QString printable(const QByteArray& path)
{
    const auto escape = [](uint value) {
        return QStringLiteral("\\x") + QString::number(value, 16).rightJustified(2, u'0');
    };
    QString shown;
    if (!path.isValidUtf8()) {
        for (const char byte : path) {
            const auto b = static_cast<unsigned char>(byte);
            shown += b < 0x20 || b >= 0x7f ? escape(b) : QString(QChar(b));
        }
        return shown;
    }
    for (const char32_t c : QString::fromUtf8(path).toUcs4())
        shown += c < 0x20 || (c >= 0x7f && c <= 0x9f) ? escape(c) : QString::fromUcs4(&c, 1);
    return shown;
}

} // namespace

std::unique_ptr<LoginItemService> LoginItemService::mainApp()
{
    return std::make_unique<XdgAutostartLoginItem>(XdgAutostartLoginItem::defaultEntryPath(),
                                                   executablePathBytes(),
                                                   QString::fromUtf8(BundleInfo::displayName));
}

XdgAutostartLoginItem::XdgAutostartLoginItem(QString entryPath, QByteArray executablePath,
                                             QString displayName)
    : m_entryPath(std::move(entryPath))
    , m_executablePath(std::move(executablePath))
    , m_displayName(std::move(displayName))
{
}

QString XdgAutostartLoginItem::defaultEntryPath()
{
    // GenericConfigLocation is $XDG_CONFIG_HOME when that is an absolute path, else ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/") + QString::fromUtf8(BundleInfo::displayName)
           + QStringLiteral(".desktop");
}

LoginItemService::Status XdgAutostartLoginItem::status() const
{
    QFile file(m_entryPath);
    if (!file.exists())
        return Status::notRegistered;
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return Status::notFound;

    // Only the keys of the [Desktop Entry] group count; a session skips an entry that is
    // hidden or, in GNOME's own key, not enabled.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if ((key == "Hidden" && value == "true")
            || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return Status::requiresApproval;
    }
    return Status::enabled;
}

QObject* XdgAutostartLoginItem::watchChanges(QObject* parent, std::function<void()> onChange) const
{
    auto* watch = new FileChangeWatch(m_entryPath, parent);
    QObject::connect(watch, &FileChangeWatch::changed, watch, std::move(onChange));
    return watch;
}

QString XdgAutostartLoginItem::execArgument(const QString& argument)
{
    // Quoting rule of the Exec key: an argument holding a reserved character goes between
    // double quotes, with ", `, $ and \ escaped by a backslash inside them.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool needsQuotes =
        std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    QString quoted;
    if (needsQuotes) {
        quoted += u'"';
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        quoted += u'"';
    } else {
        quoted = argument;
    }
    // A literal percent sign would start a field code.
    quoted.replace(u'%', QStringLiteral("%%"));

    // The string rule of every value applies on top: a backslash doubles, and the control
    // characters that a line cannot hold are written as escapes.
    QString value;
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

QString XdgAutostartLoginItem::unwritablePath(const QByteArray& path)
{
    if (!path.isValidUtf8())
        return QStringLiteral("bytes that are not UTF-8");
    const QList<uint> characters = QString::fromUtf8(path).toUcs4();
    if (std::any_of(characters.begin(), characters.end(),
                    [](uint c) { return isUnescapableControl(c); }))
        return QStringLiteral("control characters");
    return {};
}

QByteArray XdgAutostartLoginItem::entryText() const
{
    QByteArray text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + m_displayName.toUtf8() + "\n";
    text += "Exec=" + execArgument(QString::fromUtf8(m_executablePath)).toUtf8() + "\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-Delay=" + QByteArray::number(autostartDelaySeconds) + "\n";
    return text;
}

bool XdgAutostartLoginItem::registerItem(QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_executablePath.isEmpty())
        return fail(QStringLiteral("the running executable is unknown"));
    if (const QString why = unwritablePath(m_executablePath); !why.isEmpty()) {
        logLine(QStringLiteral("Launch at login stays off: the program's path %1 holds %2, "
                               "which an autostart entry cannot carry")
                    .arg(printable(m_executablePath), why));
        return fail(why);
    }
    const QString folder = QFileInfo(m_entryPath).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create %1").arg(folder));
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    file.write(entryText());
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

bool XdgAutostartLoginItem::unregisterItem(QString* error)
{
    QFile file(m_entryPath);
    if (!file.exists()) {
        if (error)
            *error = QStringLiteral("not registered");
        return false;
    }
    if (!file.remove()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
