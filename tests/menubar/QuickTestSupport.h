#pragma once

#include <QImage>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>
#include <memory>

// A QML view of the interface's module in a window of its own on the offscreen platform,
// drawn by the software backend (chosen once for the whole test binary).
class QuickView {
public:
    // Loads a type of the Tessarquindle module ("TrayIconCountView") with required properties.
    QuickView(const QString& typeName, const QVariantMap& properties, QSize size);
    // Loads QML text that imports QtQuick and Tessarquindle itself.
    static std::unique_ptr<QuickView> fromText(const QByteArray& qml, QSize size);

    QQuickWindow& window() { return m_window; }
    QQuickItem* root() const { return m_root.get(); }
    // The item of that objectName below the root (or the root itself); fails the test if absent.
    QQuickItem* item(const char* objectName) const;

    // Draws the window and returns its pixels.
    QImage grab();

private:
    QuickView() = default;
    void place(QObject* created, QSize size);

    std::unique_ptr<QQmlEngine> m_engine = std::make_unique<QQmlEngine>();
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

// Lets QML from outside the module import it: the module lies under qrc:/qt/qml/, which
// Qt 6.4 does not search by default.
void addModuleImportPath(QQmlEngine& engine);

// Saves an image under build/screenshots/ for a person to look at, at its own size and, when it
// is small, also enlarged 8 times with hard pixel edges ("<name>@8x.png").
void saveScreenshot(const QImage& image, const QString& name);

// Switches the application palette to a light or dark one for the life of the object and puts
// the one before back afterwards.
class PaletteScope {
public:
    explicit PaletteScope(bool dark);
    ~PaletteScope();
    static QPalette palette(bool dark);

private:
    QPalette m_before;
};

// The colour an item shows, from a "color" property of type QColor.
QColor colorOf(const QQuickItem* item, const char* property = "color");
// The stroke of a Rectangle (its grouped "border" property).
QColor borderColorOf(const QQuickItem* rectangle);
qreal borderWidthOf(const QQuickItem* rectangle);

// The window colour of the application palette: what the views of the tests lie on.
QColor windowColor();
// A translucent colour drawn over an opaque one.
QColor over(const QColor& top, const QColor& bottom);
// Equal within one step of rounding in each channel.
bool nearlyEqual(const QColor& a, const QColor& b);
