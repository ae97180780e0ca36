#include "AccessibleControl.h"

#include <QtQuick/private/qquickitem_p.h>

namespace {

// Asked for each class of an object, the most derived first, before Qt Quick's own factory
// (which answers at QQuickItem): so it answers for the controls, and Qt Quick for the rest.
QAccessibleInterface* controlFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QQuickControl"))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    // As Qt Quick's factory: only items that take part in accessibility have an interface.
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new AccessibleControl(item);
}

} // namespace

AccessibleControl::AccessibleControl(QQuickItem* control)
    : QAccessibleQuickItem(control)
{
    // A screen reader learns of the change when it happens, not only when it next asks.
    QObject::connect(control, &QQuickItem::enabledChanged, control, [control] {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(control, changed);
        QAccessible::updateAccessibility(&event);
    });
}

QAccessible::State AccessibleControl::state() const
{
    QAccessible::State state = QAccessibleQuickItem::state();
    if (!item()->isEnabled()) {
        state.disabled = true;
        state.focusable = false;
    }
    return state;
}

void AccessibleControl::install()
{
    QAccessible::installFactory(controlFactory);
}
