#pragma once

#include "SandboxAccessBroker.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class UserDefaults;

// Knows where the logged-in user's Messages database lies and obtains, keeps and uses the
// user's permission to read its folder. Every answer is one flag: granted or not.
class DBFileAccessManager {
public:
    using Completion = std::function<void(bool granted)>;

    // The one manager, made on first use and never released.
    static DBFileAccessManager& shared();

    // A manager for the given home folder whose grants live in grantStore (tests use this).
    DBFileAccessManager(QString homePath, UserDefaults& grantStore,
                        SandboxAccessSettings settings = SandboxAccessSettings::defaults());
    ~DBFileAccessManager();
    DBFileAccessManager(const DBFileAccessManager&) = delete;
    DBFileAccessManager& operator=(const DBFileAccessManager&) = delete;

    // The window that carries the folder panel of a pending request; none otherwise.
    QWidget* tempWindow() const { return m_tempWindow.get(); }

    bool hasDatabaseAccess();
    // Runs the completion before returning, inside access to the folder when it is granted.
    // Never asks. Without a folder URL the completion is not called.
    void accessDatabase(Completion completion);
    // Answers at once when the folder is granted already, otherwise once the user has answered
    // the folder panel. Without a folder URL the completion is not called.
    void requestDatabaseAccess(Completion completion);

private:
    DBFileAccessManager();

    std::optional<QUrl> folderURL() const;
    void finishAccessRequest(const SandboxAccessResult& result, const Completion& completion);

    std::unique_ptr<QWidget> m_tempWindow;

public:
    const QString homePath;
    const QString dbDirectoryPath;
    const QString dbPath;
    SandboxAccessBroker accessBroker;
};
