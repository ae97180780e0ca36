#include "LaunchAtLogin.h"

#include <QCoreApplication>
#include <QJSEngine>

namespace LaunchAtLogin {

namespace {

ServiceFactory& serviceFactory()
{
    static ServiceFactory factory;
    return factory;
}

// The service is fetched afresh before each call, as the system's own would be.
std::unique_ptr<LoginItemService> service()
{
    const ServiceFactory& factory = serviceFactory();
    return factory ? factory() : LoginItemService::mainApp();
}

} // namespace

Observable* Observable::create(QQmlEngine*, QJSEngine*)
{
    Observable* shared = &observable();
    // Every engine gets the same object; none of them may delete it.
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    shared->watchOutsideChanges();
    return shared;
}

void Observable::watchOutsideChanges()
{
    delete m_watch.data();
    if (QCoreApplication* application = QCoreApplication::instance())
        m_watch = service()->watchChanges(application, [this] { emit isEnabledChanged(); });
}

bool Observable::isEnabled() const
{
    return LaunchAtLogin::isEnabled();
}

void Observable::setEnabled(bool value)
{
    LaunchAtLogin::setEnabled(value);
}

Observable& observable()
{
    static Observable shared;
    return shared;
}

bool isEnabled()
{
    return service()->status() == LoginItemService::Status::enabled;
}

void setEnabled(bool value)
{
    Observable& shared = observable();
    emit shared.objectWillChange();
    if (value) {
        // Switching on always registers afresh.
        if (service()->status() == LoginItemService::Status::enabled)
            service()->unregisterItem();
        service()->registerItem();
    } else {
        service()->unregisterItem();
    }
    emit shared.isEnabledChanged();
}

void setServiceFactory(ServiceFactory factory)
{
    serviceFactory() = std::move(factory);
}

} // namespace LaunchAtLogin
