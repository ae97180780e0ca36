#pragma once

#include "DBFileAccessManager.h"
#include "DatabaseAccess.h"
#include "FakeAccessibilityTrust.h"
#include "FakeKeyboardEvents.h"
#include "NotificationManager.h"
#include "NotificationManagerTestAccess.h"
#include "QuickTestSupport.h"
#include "ScopedConfigHome.h"
#include "TemporaryHome.h"
#include "UserDefaults.h"

#include <QStringList>
#include <memory>

// The popover's views with a real manager and real folder access over a home of their own:
// settings file, Messages folder, autostart folder. Fakes only answer the trust check and
// take the paste keystroke, which would otherwise land in whatever the test display shows.
class ScreenRig {
public:
    ScreenRig();
    ~ScreenRig();
    ScreenRig(const ScreenRig&) = delete;
    ScreenRig& operator=(const ScreenRig&) = delete;

    // Stores a grant for the Messages folder, as the folder panel would.
    void grantFolder();

    // The whole popover content in a window of its size.
    std::unique_ptr<QuickView> mainView();

    // An announcement of the manager, as each poll makes one: the views evaluate again.
    void announce()
    {
        NotificationManagerTestAccess::setIsObserving(manager, manager.isObserving());
    }
    void setCode(const QString& code, std::optional<QString> sender)
    {
        NotificationManagerTestAccess::setLastOTP(manager, AuthOTP{code, std::move(sender)});
    }
    void clearCode() { NotificationManagerTestAccess::setLastOTP(manager, std::nullopt); }

    TemporaryHome home;
    const QString root;
    UserDefaults defaults;
    FakeKeyboardEvents keyboard;
    FakeAccessibilityTrust trust;
    DBFileAccessManager folderAccess;
    NotificationManager manager;
    DatabaseAccess databaseAccess;

private:
    // The launch-at-login switch asks for the autostart entry below this home.
    ScopedConfigHome m_configHome;
};

// Saves an image of the view once its layout has settled: positioners lay out when the window
// is drawn, and the window then takes the content's new height.
void shoot(QuickView& view, const QString& name);
// Clicks the middle of an item, as the user would.
void click(QuickView& view, QQuickItem* item);
// A text property of an item.
QString textOf(const QQuickItem* item);
// Only the watcher's lines about starting: what showing the code screen made it do.
QStringList watcherStartLines(const QStringList& lines);
