#pragma once

#include "NotificationManager.h"

#include <QtQml/qqml.h>

// The watcher stays free of QML; here its manager becomes a QML type, so that views can take
// the shared one as a typed property and qmllint can check what they read of it.
struct NotificationManagerQml {
    Q_GADGET
    QML_FOREIGN(NotificationManager)
    QML_NAMED_ELEMENT(NotificationManager)
    QML_UNCREATABLE("The application makes the one NotificationManager and hands it to the views.")
};
