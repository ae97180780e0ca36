#pragma once

#include <QString>
#include <functional>
#include <memory>

class QObject;

// The login-item registration of the application itself: whether the desktop session starts
// the application when the user logs in. Every call asks the system afresh; nothing is cached.
class LoginItemService {
public:
    // The values a status can take. Only `enabled` means that the application starts at login.
    enum class Status {
        notRegistered = 0,
        enabled = 1,
        // Registered, but switched off by the user in the session's own settings.
        requiresApproval = 2,
        // The registration cannot be read (the entry's place holds something else).
        notFound = 3,
    };

    // The service of the running application. Cheap: it only knows where the entry lives.
    static std::unique_ptr<LoginItemService> mainApp();

    virtual ~LoginItemService() = default;

    virtual Status status() const = 0;
    // Both return false on failure and then say why in `error` when given.
    virtual bool registerItem(QString* error = nullptr) = 0;
    virtual bool unregisterItem(QString* error = nullptr) = 0;

    // Calls `onChange` through the event loop whenever the registration may have been changed
    // (from outside the application too), until the returned watch, owned by `parent`, is
    // deleted. Null where the system cannot tell.
    virtual QObject* watchChanges(QObject* parent, std::function<void()> onChange) const
    {
        (void)parent;
        (void)onChange;
        return nullptr;
    }
};

// The XDG way: a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart/<name>.desktop), which the session starts at login unless the
// entry says Hidden=true (or X-GNOME-Autostart-enabled=false).
class XdgAutostartLoginItem final : public LoginItemService {
public:
    // The executable's path as the file system holds it: bytes, which need not be UTF-8.
    XdgAutostartLoginItem(QString entryPath, QByteArray executablePath, QString displayName);

    // $XDG_CONFIG_HOME/autostart/Tessarquindle.desktop, read from the environment at each call.
    static QString defaultEntryPath();

    Status status() const override;
    // Watches the entry and the autostart folder (FileChangeWatch).
    QObject* watchChanges(QObject* parent, std::function<void()> onChange) const override;
    // Refuses an executable path that no desktop entry can carry (see unwritablePath), with a
    // line on standard output: the entry would start nothing, or another program.
    bool registerItem(QString* error = nullptr) override;
    bool unregisterItem(QString* error = nullptr) override;

    // The entry's text: Exec names the executable, quoted by the desktop entry rules.
    QByteArray entryText() const;
    // One argument of an Exec line, quoted and escaped as the desktop entry rules ask.
    static QString execArgument(const QString& argument);
    // Why `path` cannot stand in an Exec line, or empty when it can. Entries are UTF-8 text and
    // a value holds no control character; tab, newline and carriage return alone have escapes.
    static QString unwritablePath(const QByteArray& path);

    // Seconds the session waits before it starts us, so that the tray host is up by then.
    static constexpr int autostartDelaySeconds = 5;

private:
    QString m_entryPath;
    QByteArray m_executablePath;
    QString m_displayName;
};
