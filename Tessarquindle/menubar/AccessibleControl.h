#pragma once

#include <QtQuick/private/qaccessiblequickitem_p.h>

// What assistive technology learns of a Qt Quick control, with its enabled state: Qt 6.4's
// accessible Qt Quick items never report themselves disabled, so a screen reader announced a
// greyed-out button as one to press. Everything else is Qt Quick's own.
class AccessibleControl : public QAccessibleQuickItem {
public:
    explicit AccessibleControl(QQuickItem* control);

    QAccessible::State state() const override;

    // Makes every Qt Quick control of the application report itself this way. Once, after the
    // application object is made and before any window shows.
    static void install();
};
