#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QObject;
class QWidget;
class UserDefaults;

// The ways an item may be open to us. The values are part of the broker's contract.
enum class SandboxPermission : unsigned {
    grant = 1,     // a stored grant for the item or a folder enclosing it resolves
    read = 2,      // the item's own path is readable
    readWrite = 4, // the item's own path is readable and writable
};
Q_DECLARE_FLAGS(SandboxPermissions, SandboxPermission)
Q_DECLARE_OPERATORS_FOR_FLAGS(SandboxPermissions)

// What the broker found out about an item, computed afresh for every question.
struct SandboxAccessRecord {
    std::optional<QUrl> grantURL; // the resolved grant (the item or a folder enclosing it)
    std::optional<QByteArray> bookmarkData;
    SandboxPermissions permissions;

    // An empty acceptable set accepts anything.
    bool meets(SandboxPermissions acceptable) const;
    QString description() const;
};

struct SandboxAccessFailure {
    enum class Kind {
        permissionNeeded, // not granted, and asking was not allowed
        noWindow,         // not granted, and there is no window to ask in
        notGranted,       // the user did not choose the item
        notStarted,       // the grant resolved but access to it could not be started
    };
    Kind kind;
    SandboxAccessRecord record;

    QString description() const;
};

using SandboxAccessResult = std::variant<SandboxAccessRecord, SandboxAccessFailure>;

struct SandboxAccessSettings {
    QString panelTitle;
    QString panelPrompt;                 // the confirming button
    std::optional<QString> panelMessage; // none: the broker words its own
    std::optional<QString> displayName;  // none: the message speaks of "This App"

    // "Allow Access", "Allow", no message of our own, the application's display name.
    static SandboxAccessSettings defaults();
};

// Tells whether a stored grant opens an item, uses it, and asks the user for one in a folder
// panel, keeping the answer as a bookmark in the grant store under "bd_" + the item's URL.
// A grant for a folder opens everything inside it.
//
// "Access" stands in for a sandbox: starting it opens the granted item for reading and holds
// it open while the completion runs, so it fails when the item can no longer be read.
class SandboxAccessBroker {
public:
    using Completion = std::function<void(const SandboxAccessResult&)>;

    explicit SandboxAccessBroker(UserDefaults& grantStore, SandboxAccessSettings settings =
                                                               SandboxAccessSettings::defaults());
    ~SandboxAccessBroker();
    SandboxAccessBroker(const SandboxAccessBroker&) = delete;
    SandboxAccessBroker& operator=(const SandboxAccessBroker&) = delete;

    // Standardises the path and resolves the symbolic links along it (as far as it exists).
    // A folder's URL carries no trailing "/": an item's key then doesn't depend on whether it
    // exists or is a folder at the moment, so the grant stored for the folder the user chose
    // in the panel is the one looked up for that folder later, and every enclosing folder's
    // key is formed the same way.
    static QUrl normalisedURL(const QUrl& url);
    // The grant store's key for an item: "bd_" + the normalised URL's text.
    static QString grantKey(const QUrl& url);

    SandboxAccessRecord accessRecord(const QUrl& url);
    // The grant test: whether the item's permissions meet the acceptable ones.
    bool isGranted(const QUrl& url, SandboxPermissions acceptable);
    // Runs the completion with the item's record, inside access to its grant when it has one;
    // asks the user in a panel on the window when it must and may. The completion runs before
    // this returns unless the user is asked.
    void access(const QUrl& url, SandboxPermissions acceptable, bool askIfNecessary,
                QWidget* window, bool keepGrant, Completion completion);

    // The paths to which access is held at the moment (each while a completion runs).
    const QStringList& heldAccess() const { return m_heldAccess; }

    const SandboxAccessSettings& settings() const { return m_settings; }

private:
    class HeldAccess;
    struct Request;

    std::optional<std::pair<QUrl, QByteArray>> lookUpGrant(const QUrl& normalised);
    void proceed(const SandboxAccessRecord& record, const Completion& completion);
    void ask(std::shared_ptr<const Request> request, QWidget* window);
    void showPanel(const std::shared_ptr<const Request>& request, QWidget* window);
    void answer(const Request& request, const std::optional<QUrl>& chosen);

    UserDefaults& m_grantStore;
    SandboxAccessSettings m_settings;
    QStringList m_heldAccess;
    // Receives the panels' answers; with it gone, answers still queued go nowhere.
    std::unique_ptr<QObject> m_answers;
};
