#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The light or dark appearance in force and its primary text colour, read from the
// application palette and followed whenever that palette changes (a theme switch of the
// desktop, or QGuiApplication::setPalette). The palette is the only source: Qt 6.4 has no
// colour-scheme call, so dark means the window colour is darker than the window text colour.
// In QML it is the singleton `Appearance`, one object for every engine of the process.
class Appearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isDark READ isDark NOTIFY changed)
    Q_PROPERTY(QColor primaryTextColor READ primaryTextColor NOTIFY changed)
    Q_PROPERTY(QColor windowColor READ windowColor NOTIFY changed)

public:
    // The shared object; it lives as long as the application object.
    static Appearance& shared();
    static Appearance* create(QQmlEngine*, QJSEngine*);

    bool isDark() const { return m_isDark; }
    // The colour of ordinary label text: the palette's window text colour, opaque.
    QColor primaryTextColor() const { return m_primaryTextColor; }
    // The background of a window: the palette's window colour, opaque.
    QColor windowColor() const { return m_windowColor; }

signals:
    // After every change of the application palette that changes what the appearance says.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit Appearance(QObject* parent);
    void read();

    bool m_isDark = false;
    QColor m_primaryTextColor;
    QColor m_windowColor;
};
