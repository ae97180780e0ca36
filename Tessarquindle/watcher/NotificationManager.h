#pragma once

#include "AuthOTP.h"
#include "NotificationExpirationOptions.h"
#include "PublishingAppStorage.h"
#include "StoredPreference.h"

#include <QObject>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

class AccessibilityTrust;
class DBFileAccessManager;
class DatabaseQueue;
class KeyboardEvents;
class Message;
class Pasteboard;
class QTimer;
class UserDefaults;

// The watcher's one long-lived object: the database connection, the poll timer, the last
// message that carried a code, the current code and the three stored preferences.
//
// Observers hear objectWillChange() immediately before every assignment of isObserving or
// lastOTP, also of an unchanged value. The views, through the properties' notify signals, hear
// only of real changes: a poll that changes nothing makes them evaluate nothing. Preferences
// announce nothing.
class NotificationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isObserving READ isObserving NOTIFY isObservingChanged)
    Q_PROPERTY(QVariant lastOTP READ lastOTPForViews NOTIFY lastOTPChanged)
    // The preferences as the settings read and set them. A write announces nothing, so they
    // notify only with changeAnnounced: a control shows its own new value at once (it reads
    // back), while whatever else depends on the value follows at the next announcement that
    // finds one of them changed.
    Q_PROPERTY(bool prefCopyToClipboard READ prefCopyToClipboardForViews WRITE
                   setPrefCopyToClipboardForViews NOTIFY changeAnnounced)
    Q_PROPERTY(bool prefPasteAutomatically READ prefPasteAutomaticallyForViews WRITE
                   setPrefPasteAutomaticallyForViews NOTIFY changeAnnounced)
    // The option's raw text; a text that names no option is not stored.
    Q_PROPERTY(QString prefNotificationExpiration READ prefNotificationExpirationForViews WRITE
                   setPrefNotificationExpirationForViews NOTIFY changeAnnounced)
    Q_PROPERTY(bool hasDatabaseQueue READ hasDatabaseQueue NOTIFY changeAnnounced)

public:
    // Where the preferences are kept, what a code is delivered through, and who grants the
    // Messages folder (none: the shared manager, reached only when the database is set up).
    struct Environment {
        UserDefaults& defaults;
        Pasteboard& pasteboard;
        KeyboardEvents& keyboard;
        AccessibilityTrust& trust;
        DBFileAccessManager* fileAccess = nullptr;
    };

    // The user's standard defaults and this system's clipboard, keyboard and trust check.
    explicit NotificationManager(QObject* parent = nullptr);
    // The given defaults with this system's clipboard, keyboard and trust check.
    explicit NotificationManager(UserDefaults& defaults, QObject* parent = nullptr);
    explicit NotificationManager(const Environment& environment, QObject* parent = nullptr);
    ~NotificationManager() override;

    bool isObserving() const { return m_isObserving; }
    const std::optional<AuthOTP>& lastOTP() const { return m_lastOTP; }
    const std::shared_ptr<const Message>& lastMessage() const { return m_lastMessage; }

    // Null without a code, otherwise {code, fromPhoneNumber} (the sender only when known).
    QVariant lastOTPForViews() const;
    bool hasDatabaseQueue() const { return m_databaseQueue != nullptr; }

    bool prefCopyToClipboardForViews() const { return prefCopyToClipboard.get(); }
    void setPrefCopyToClipboardForViews(bool value) { prefCopyToClipboard.set(value); }
    bool prefPasteAutomaticallyForViews() const { return prefPasteAutomatically.wrappedValue(); }
    // Through the wrapper, so that the watcher hears the value.
    void setPrefPasteAutomaticallyForViews(bool value)
    {
        prefPasteAutomatically.setWrappedValue(value);
    }
    QString prefNotificationExpirationForViews() const;
    void setPrefNotificationExpirationForViews(const QString& rawText);

    // The settings' warning asks this anew at every evaluation; `prompt` as for delivery.
    Q_INVOKABLE bool isProcessTrusted(bool prompt);

    Q_INVOKABLE void initDB();
    // Hands the read to the connection's thread and returns; the walk runs on this thread once
    // the rows are back. A poll asked for while a read runs is run once, after it.
    void pollMessages(bool initial);
    void pasteFromClipboard();
    bool extractCode(const std::shared_ptr<const Message>& message, bool publish);
    Q_INVOKABLE void copyCodeToClipboard();
    Q_INVOKABLE void startObserving();

signals:
    void objectWillChange();
    void isObservingChanged();
    void lastOTPChanged();
    // At an announcement, once its assignment is made, when a preference or the connection
    // differs from what the previous one told the views.
    void changeAnnounced();

private:
    friend struct NotificationManagerTestAccess;

    // What changeAnnounced covers.
    struct ViewState {
        bool prefCopyToClipboard = true;
        bool prefPasteAutomatically = false;
        NotificationExpirationOptions prefNotificationExpiration =
            NotificationExpirationOptions::fiveteenSeconds;
        bool hasDatabaseQueue = false;
        bool operator==(const ViewState&) const = default;
    };

    void setIsObserving(bool value);
    void setLastOTP(std::optional<AuthOTP> value);
    ViewState viewState() const;
    void announceViewState();
    DBFileAccessManager& fileAccess() const;
    void openDatabase(bool granted, const QString& path);
    void connected(std::unique_ptr<DatabaseQueue> queue);
    // Until the database is open, and again when the file at dbPath is no longer the one opened,
    // each firing of the timer opens it anew through the stored grant; a failure is said once,
    // until another one comes, and the opening once.
    void reconnect();
    void schemaRead(const std::optional<QString>& error);
    void connectionFailed(const QString& error);
    void connectionLost(bool gone);
    void scheduleTimer();
    void timerFired();
    void scanMessages(const std::vector<std::shared_ptr<const Message>>& messages, bool initial);
    void postPasteKeystroke();
    void pasteAutomaticallyChanged(bool value);

    std::unique_ptr<DatabaseQueue> m_databaseQueue;
    std::unique_ptr<DatabaseQueue> m_connecting; // opened, its schema being read on its thread
    QString m_openFailure;                       // the opening's failure last said
    std::unique_ptr<QTimer> m_timer;
    std::shared_ptr<const Message> m_lastMessage;
    bool m_isObserving = false;
    // A poll's read is on the connection's thread; another poll is due once it has answered.
    bool m_polling = false;
    bool m_pollPending = false;
    // The poll's text, built again only when the expiration option has changed.
    std::optional<NotificationExpirationOptions> m_pollQueryOption;
    QString m_pollQuery;

public:
    StoredPreference<bool> prefCopyToClipboard;
    PublishingAppStorage<bool> prefPasteAutomatically;
    StoredPreference<NotificationExpirationOptions> prefNotificationExpiration;

private:
    std::optional<AuthOTP> m_lastOTP;
    ViewState m_announcedViewState;
    Cancellable prefPasteAutomaticallySink;

    Pasteboard& m_pasteboard;
    KeyboardEvents& m_keyboard;
    AccessibilityTrust& m_trust;
    DBFileAccessManager* m_fileAccess;
};
