#pragma once

#include "LoginItemService.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class QJSEngine;
class QQmlEngine;

// Whether the desktop session starts the application at login. Nothing is stored of our own:
// every read asks the login-item service and every write changes the registration there.
// Changes made outside are announced as they happen (Observable::watchOutsideChanges).
namespace LaunchAtLogin {

// The one shared object through which views learn of a write. objectWillChange comes before
// the registration changes; isEnabledChanged after it, so that bindings read the status that
// resulted, not the value that was asked for. In QML it is the singleton `LaunchAtLogin`.
class Observable : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(LaunchAtLogin)
    QML_SINGLETON
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)

public:
    static Observable* create(QQmlEngine*, QJSEngine*);

    bool isEnabled() const;
    void setEnabled(bool value);

    // From now on, a change of the registration made outside the application (an entry edited,
    // removed, switched off in the session's settings) is announced by isEnabledChanged as the
    // file system reports it, so the switch needs no reading of its own to follow it. Starts
    // afresh on the service of this moment; a QML engine's first use of the singleton calls it.
    void watchOutsideChanges();

signals:
    void objectWillChange();
    void isEnabledChanged();

private:
    Observable() = default;
    friend Observable& observable();

    // Owned by the application object, so it goes before the event loop does.
    QPointer<QObject> m_watch;
};

// The shared object, made on first use (thread-safe) and kept until the process ends.
Observable& observable();

bool isEnabled();
// Announces, then registers afresh (value true: unregister first when enabled) or unregisters.
// Failures of the service are dropped; the next read shows the real status.
void setEnabled(bool value);

// Makes the service for each call; tests wrap the real one to see the calls in order.
// An empty factory restores LoginItemService::mainApp.
using ServiceFactory = std::function<std::unique_ptr<LoginItemService>()>;
void setServiceFactory(ServiceFactory factory);

} // namespace LaunchAtLogin
