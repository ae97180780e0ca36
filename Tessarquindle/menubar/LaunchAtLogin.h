#pragma once

#include "LoginItemService.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class QJSEngine;
class QQmlEngine;

// Whether the desktop session starts the application at login. Nothing is stored of our own:
// every read asks the login-item service and every write changes the registration there.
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

signals:
    void objectWillChange();
    void isEnabledChanged();

private:
    Observable() = default;
    friend Observable& observable();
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
