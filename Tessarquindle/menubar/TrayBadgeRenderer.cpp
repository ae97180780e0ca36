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
    , m_engine(engine)
{
    useSoftwareBackend();
    // The badge's bindings have taken the new state by the time these slots run: the QML
    // engine hears a notify signal before any ordinary connection.
    connect(&manager, &NotificationManager::lastOTPChanged, this, &TrayBadgeRenderer::render);
    connect(&Appearance::shared(), &Appearance::changed, this, &TrayBadgeRenderer::render);
    render();
}

TrayBadgeRenderer::~TrayBadgeRenderer() = default;

QImage TrayBadgeRenderer::image(int side) const
{
    const auto found = m_images.find(side);
    return found == m_images.end() ? QImage() : found->second;
}

QIcon TrayBadgeRenderer::icon() const
{
    QIcon icon;
    for (const auto& [side, image] : m_images)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

TrayBadgeRenderer::Shown TrayBadgeRenderer::shownNow() const
{
    const auto& otp = m_manager.lastOTP();
    return {otp ? otp->code : QString(), otp.has_value(), Appearance::shared().primaryTextColor()};
}

void TrayBadgeRenderer::render()
{
    Shown shown = shownNow();
    if (m_shown == shown)
        return;
    m_shown = std::move(shown);
    std::map<int, QImage> images;
    for (const int side : sides) {
        QImage image = draw(side);
        if (image.isNull())
            return; // said; the images drawn before stay
        images.emplace(side, std::move(image));
    }
    m_images = std::move(images);
    emit imageChanged(image());
}

QImage TrayBadgeRenderer::draw(int side)
{
    // The windows, their render controls and the badges live only while they draw: kept between
    // changes they would hold their items and scene graphs (the larger part of a megabyte for the
    // six of them) for drawings that change a few times a day. One badge in a window of its own
    // for each side: a badge laid out again for another side in the same window leaves traces of
    // the last layout in the software renderer's drawing.
    QQmlComponent component(
        &m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Tessarquindle/TrayIconCountView.qml")));
    QQuickRenderControl control;
    // A window driven by a render control has no native window: on the software backend its
    // grab draws into an image of its own that keeps the transparency around the badge. (The
    // software backend needs, and takes, no initialize() of the render control.)
    QQuickWindow window(&control);
    window.setColor(Qt::transparent);
    // The badge lays itself out in device pixels; on a screen scaled by a factor the window is
    // that much smaller and the badge shrunk by it, which leaves its drawing at `side` device
    // pixels, unscaled.
    const qreal ratio = window.effectiveDevicePixelRatio();
    const int logicalSide = qCeil(side / ratio);
    window.resize(logicalSide, logicalSide);
    // (Qt 6.4 crashes when asked to create from a component that failed to load.) The badge
    // goes before the window it stands in, the window before its render control.
    std::unique_ptr<QObject> created(
        component.isReady() ? component.createWithInitialProperties(
            {{QStringLiteral("notificationManager"), QVariant::fromValue(&m_manager)},
             {QStringLiteral("side"), side}})
                            : nullptr);
    auto* badge = qobject_cast<QQuickItem*>(created.get());
    if (!badge) {
        qWarning("TrayBadgeRenderer: %s", qPrintable(component.errorString()));
        return {};
    }
    badge->setTransformOrigin(QQuickItem::TopLeft);
    badge->setScale(1 / ratio);
    badge->setParentItem(window.contentItem());
    // Text lays itself out at the polish before a frame, which a render control leaves to its
    // user.
    control.polishItems();
    QImage image = window.grabWindow().copy(0, 0, side, side);
    image.setDevicePixelRatio(1);
    return image;
}
