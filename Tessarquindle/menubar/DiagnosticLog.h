#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The diagnostic lines of the views, written through the one function that writes them all.
class DiagnosticLog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void logLine(const QString& line) const;
};
