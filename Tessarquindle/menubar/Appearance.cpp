/*
 * Keeps one Appearance per process, made on first use as a child of the application object, which
 * reads the palette at once and again at each ApplicationPaletteChange its filter sees on that
 * object; every QML engine gets that same object.
 */
#include "Appearance.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>
#include <QPointer>

Appearance& Appearance::shared()
{
    // Owned by the application object, so it goes with it.
    static QPointer<Appearance> instance;
    // The QPointer empties when the application object deletes it, so a later call makes a new
    // one.
    if (!instance)
        instance = new Appearance(QCoreApplication::instance());
    return *instance;
}

Appearance* Appearance::create(QQmlEngine*, QJSEngine*)
{
    Appearance* appearance = &shared();
    QJSEngine::setObjectOwnership(appearance, QJSEngine::CppOwnership);
    return appearance;
}

Appearance::Appearance(QObject* parent)
    : QObject(parent)
{
    read();
    if (parent)
        parent->installEventFilter(this);
}

bool Appearance::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange && watched == parent())
        read();
    return QObject::eventFilter(watched, event);
}

void Appearance::read()
{
    const QPalette palette = QGuiApplication::palette();
    QColor window = palette.color(QPalette::Window);
    window.setAlphaF(1.0);
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(1.0);
    const bool isDark = window.lightnessF() < text.lightnessF();
    // Unchanged values emit nothing, so a palette change elsewhere wakes no bindings.
    if (isDark == m_isDark && text == m_primaryTextColor && window == m_windowColor)
        return;
    m_isDark = isDark;
    m_primaryTextColor = text;
    m_windowColor = window;
    emit changed();
}
