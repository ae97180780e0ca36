#pragma once

#include "BundleInfo.h"
#include "Readme.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the application knows about itself, for the views: the singleton `BundleInfo`.
class BundleInfoQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(BundleInfo)
    QML_SINGLETON
    Q_PROPERTY(QString shortVersionString READ shortVersionString CONSTANT)
    Q_PROPERTY(QString updatesUrl READ updatesUrl CONSTANT)
    Q_PROPERTY(QString supportUrl READ supportUrl CONSTANT)
    Q_PROPERTY(QUrl accessibilityHelpUrl READ accessibilityHelpUrl CONSTANT)

public:
    using QObject::QObject;

    static QString shortVersionString()
    {
        return QString::fromUtf8(BundleInfo::shortVersionString);
    }
    static QString updatesUrl() { return QString::fromUtf8(BundleInfo::updatesUrl); }
    static QString supportUrl() { return QString::fromUtf8(BundleInfo::supportUrl); }
    // What allowing the paste keystroke takes here: the README's section, not a web page.
    static QUrl accessibilityHelpUrl() { return Readme::pasteAccessSection(); }
};
