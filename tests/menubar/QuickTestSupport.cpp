/*
 * Gives the menu-bar tests their Qt Quick fixtures. A global test environment selects the software
 * scene graph before any window exists. QuickView owns an engine, a window and the root item: it
 * loads QML either from the module's resources or from text, and place() puts the root into the
 * window and shows it. The remaining helpers read colours and border values off items, blend and
 * compare colours, save screenshots, and swap the application palette. That palette is shared
 * state: windowColor() reads it, and each view's window follows it on Appearance::changed.
 */
#include "QuickTestSupport.h"

#include "Appearance.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <gtest/gtest.h>

namespace {

// Qt Quick draws with the software backend in every test, as in the application: images are
// then identical run after run.
struct SoftwareBackend : testing::Environment {
    // The graphics API must be set before any QQuickWindow exists; an environment's SetUp runs
    // before every test, so all views are created after it.
    void SetUp() override { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
};
// The pointer is kept only so that registration happens during static initialisation, before main
// runs the tests.
[[maybe_unused]] const auto* const softwareBackend =
    testing::AddGlobalTestEnvironment(new SoftwareBackend);

} // namespace

void addModuleImportPath(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QuickView::QuickView(const QString& typeName, const QVariantMap& properties, QSize size)
{
    addModuleImportPath(*m_engine);
    // A type name such as "TrayIconCountView" resolves to
    // qrc:/qt/qml/Tessarquindle/TrayIconCountView.qml.
    QQmlComponent component(m_engine.get(),
                            QUrl(QStringLiteral("qrc:/qt/qml/Tessarquindle/%1.qml").arg(typeName)));
    // Qt 6.4 crashes when asked to create from a component that failed to load.
    QObject* created =
        component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    // A constructor cannot stop the test with ASSERT, so a failed load is recorded with the
    // component's errors and place() receives null.
    EXPECT_TRUE(created) << component.errorString().toStdString();
    place(created, size);
}

std::unique_ptr<QuickView> QuickView::fromText(const QByteArray& qml, QSize size)
{
    // The default constructor is private, which std::make_unique cannot reach, so the object is
    // built with new here.
    std::unique_ptr<QuickView> view(new QuickView);
    addModuleImportPath(*view->m_engine);
    QQmlComponent component(view->m_engine.get());
    // This URL is never loaded; it only serves as the base that relative paths and imports in the
    // text resolve against.
    component.setData(qml, QUrl(QStringLiteral("qrc:/tests/View.qml")));
    QObject* created = component.isReady() ? component.create() : nullptr;
    EXPECT_TRUE(created) << component.errorString().toStdString();
    view->place(created, size);
    return view;
}

void QuickView::place(QObject* created, QSize size)
{
    // qobject_cast yields null for a root that is not an item. m_root is declared after m_window,
    // so the item is destroyed before the window, and the engine outlives both.
    m_root.reset(qobject_cast<QQuickItem*>(created));
    if (!m_root) {
        // A created object that is not an item would otherwise leak; the view then has no root,
        // and item() returns null.
        delete created;
        return;
    }
    // The offscreen platform's windows have no alpha: the view lies on the window colour of the
    // appearance, as it would in the popover, and follows it.
    m_window.setColor(windowColor());
    // The window is the connection's context, so the connection ends with the window, and the
    // captured this stays valid for as long as the connection does.
    QObject::connect(&Appearance::shared(), &Appearance::changed, &m_window,
                     [this] { m_window.setColor(windowColor()); });
    m_window.resize(size);
    m_root->setParentItem(m_window.contentItem());
    m_window.show();
}

QQuickItem* QuickView::item(const char* objectName) const
{
    if (!m_root)
        return nullptr;
    // findChild searches only descendants, so the root is checked by name first.
    if (m_root->objectName() == QLatin1String(objectName))
        return m_root.get();
    // Searches recursively and returns the first match if several items share the name.
    auto* found = m_root->findChild<QQuickItem*>(QLatin1String(objectName));
    EXPECT_TRUE(found) << "no item " << objectName;
    return found;
}

QImage QuickView::grab()
{
    return m_window.grabWindow();
}

void saveScreenshot(const QImage& image, const QString& name)
{
    const QString folder = QStringLiteral(TQ_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + u'/' + name + QStringLiteral(".png")));
    // Only small images get the enlarged copy: a 40×40 grab also yields a 320×320 "@8x" file,
    // while a 372-wide one yields only the plain file.
    if (image.width() > 100)
        return;
    const QImage large =
        image.scaled(image.size() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    EXPECT_TRUE(large.save(folder + u'/' + name + QStringLiteral("@8x.png")));
}

// The palette in force before this object is copied first, so the destructor can restore it.
PaletteScope::PaletteScope(bool dark)
    : m_before(QGuiApplication::palette())
{
    QGuiApplication::setPalette(palette(dark));
}

PaletteScope::~PaletteScope()
{
    QGuiApplication::setPalette(m_before);
}

// Only the Window and WindowText roles are set; every other role keeps QPalette's defaults.
QPalette PaletteScope::palette(bool dark)
{
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::WindowText,
                     dark ? QColor(0xf0, 0xf0, 0xf0) : QColor(0x10, 0x10, 0x10));
    return palette;
}

QColor colorOf(const QQuickItem* item, const char* property)
{
    // A null item, or an item without that property, gives an invalid QColor.
    return item ? item->property(property).value<QColor>() : QColor();
}

namespace {
const QObject* borderOf(const QQuickItem* rectangle)
{
    // A Rectangle exposes its grouped border property as a QObject, whose own color and width
    // properties are read below.
    return rectangle ? rectangle->property("border").value<QObject*>() : nullptr;
}
} // namespace

QColor borderColorOf(const QQuickItem* rectangle)
{
    const QObject* border = borderOf(rectangle);
    return border ? border->property("color").value<QColor>() : QColor();
}

qreal borderWidthOf(const QQuickItem* rectangle)
{
    const QObject* border = borderOf(rectangle);
    // A real border width is never negative, so -1 marks a missing rectangle or border.
    return border ? border->property("width").toReal() : -1;
}

QColor windowColor()
{
    return QGuiApplication::palette().color(QPalette::Window);
}

QColor over(const QColor& top, const QColor& bottom)
{
    // Alpha blending onto an opaque bottom, which also ignores the bottom's own alpha. For
    // example, red 1.0 at alpha 0.5 over red 0 gives 0.5, and the result is always opaque.
    const qreal a = top.alphaF();
    const auto mix = [a](qreal t, qreal b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

bool nearlyEqual(const QColor& a, const QColor& b)
{
    // Compares the 0–255 integer channels: 127 and 128 count as equal, 126 and 128 do not.
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1
           && std::abs(a.blue() - b.blue()) <= 1 && std::abs(a.alpha() - b.alpha()) <= 1;
}
