#include "TrayBadgeRenderer.h"

#include "Appearance.h"
#include "NotificationManager.h"

#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QtMath>

namespace {

// The whole process draws Qt Quick in software (a fraction of the memory of OpenGL, and
// identical images run after run). The application chooses it before its first window; a
// renderer made first chooses it itself, since its render control takes the backend in force.
void useSoftwareBackend()
{
    // (Qt 6.4's graphicsApi() answers OpenGL even then; the backend's name tells.)
    if (QQuickWindow::sceneGraphBackend() != u"software")
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace

TrayBadgeRenderer::TrayBadgeRenderer(NotificationManager& manager, QQmlEngine& engine,
                                     QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    useSoftwareBackend();
    QQmlComponent component(
        &engine, QUrl(QStringLiteral("qrc:/qt/qml/Tessarquindle/TrayIconCountView.qml")));
    // One badge in a window of its own for each side: a badge laid out again for another side
    // in the same window leaves traces of the last layout in the software renderer's drawing.
    for (const int side : sides) {
        Drawing drawing;
        drawing.control = std::make_unique<QQuickRenderControl>();
        drawing.window = std::make_unique<QQuickWindow>(drawing.control.get());
        // A window driven by a render control has no native window: on the software backend
        // its grab draws into an image of its own that keeps the transparency around the
        // badge. (The software backend needs, and takes, no initialize() of the render
        // control.)
        drawing.window->setColor(Qt::transparent);
        // The badge lays itself out in device pixels; on a screen scaled by a factor the
        // window is that much smaller and the badge shrunk by it, which leaves its drawing
        // at `side` device pixels, unscaled.
        const qreal ratio = drawing.window->effectiveDevicePixelRatio();
        const int logicalSide = qCeil(side / ratio);
        drawing.window->resize(logicalSide, logicalSide);
        // (Qt 6.4 crashes when asked to create from a component that failed to load.)
        std::unique_ptr<QObject> created(
            component.isReady() ? component.createWithInitialProperties(
                {{QStringLiteral("notificationManager"), QVariant::fromValue(&manager)},
                 {QStringLiteral("side"), side}})
                                : nullptr);
        drawing.badge.reset(qobject_cast<QQuickItem*>(created.get()));
        if (!drawing.badge) {
            qWarning("TrayBadgeRenderer: %s", qPrintable(component.errorString()));
            return;
        }
        created.release();
        drawing.badge->setTransformOrigin(QQuickItem::TopLeft);
        drawing.badge->setScale(1 / ratio);
        drawing.badge->setParentItem(drawing.window->contentItem());
        m_drawings.emplace(side, std::move(drawing));
    }

    // The badge's bindings have taken the new state by the time these slots run: the QML
    // engine hears a notify signal before any ordinary connection.
    connect(&manager, &NotificationManager::lastOTPChanged, this, &TrayBadgeRenderer::render);
    connect(&Appearance::shared(), &Appearance::changed, this, &TrayBadgeRenderer::render);
    render();
}

TrayBadgeRenderer::~TrayBadgeRenderer() = default;

TrayBadgeRenderer::Drawing::~Drawing()
{
    // The badge goes before the window it stands in, the window before its render control.
    badge.reset();
    window.reset();
}

QImage TrayBadgeRenderer::image(int side) const
{
    const auto found = m_drawings.find(side);
    return found == m_drawings.end() ? QImage() : found->second.image;
}

QIcon TrayBadgeRenderer::icon() const
{
    QIcon icon;
    for (const auto& [side, drawing] : m_drawings)
        icon.addPixmap(QPixmap::fromImage(drawing.image));
    return icon;
}

TrayBadgeRenderer::Shown TrayBadgeRenderer::shownNow() const
{
    const auto& otp = m_manager.lastOTP();
    return {otp ? otp->code : QString(), otp.has_value(), Appearance::shared().primaryTextColor()};
}

void TrayBadgeRenderer::render()
{
    if (m_drawings.size() != sides.size())
        return;
    Shown shown = shownNow();
    if (m_shown == shown)
        return;
    m_shown = std::move(shown);
    for (auto& [side, drawing] : m_drawings) {
        // Text lays itself out at the polish before a frame, which a render control leaves
        // to its user.
        drawing.control->polishItems();
        drawing.image = drawing.window->grabWindow().copy(0, 0, side, side);
        drawing.image.setDevicePixelRatio(1);
    }
    emit imageChanged(image());
}
