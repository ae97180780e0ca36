#include "DatabaseAccess.h"

#include "DBFileAccessManager.h"

#include <QPointer>

DatabaseAccess::DatabaseAccess(DBFileAccessManager& manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
}

bool DatabaseAccess::hasDatabaseAccess()
{
    return m_manager.hasDatabaseAccess();
}

void DatabaseAccess::requestDatabaseAccess()
{
    // The panel may answer after this object has gone; the answer then goes nowhere.
    m_manager.requestDatabaseAccess([self = QPointer<DatabaseAccess>(this)](bool granted) {
        if (self)
            emit self->accessRequestCompleted(granted);
    });
}

bool DatabaseAccess::isAskingForAccess() const
{
    // The panel's window stands from the request until its answer has been given.
    return m_manager.tempWindow() != nullptr;
}
