#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class DBFileAccessManager;

// The Messages folder access as the views use it: whether a stored grant opens the folder,
// and a request that reports its answer on accessRequestCompleted. The application wraps the
// shared DBFileAccessManager; tests wrap one with a home of their own.
class DatabaseAccess : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application hands its DatabaseAccess to the views.")

public:
    explicit DatabaseAccess(DBFileAccessManager& manager, QObject* parent = nullptr);

    Q_INVOKABLE bool hasDatabaseAccess();
    // Answers within the call when the folder is granted already, otherwise once the user has
    // answered the folder panel; not at all when the folder forms no URL.
    Q_INVOKABLE void requestDatabaseAccess();
    // Whether a request is waiting for the user's answer in the folder panel.
    Q_INVOKABLE bool isAskingForAccess() const;

signals:
    void accessRequestCompleted(bool granted);

private:
    DBFileAccessManager& m_manager;
};
