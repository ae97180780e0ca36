#include "TrayBadgeRenderer.h"

#include "Appearance.h"
#include "NotificationManager.h"

#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickWindow>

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
    m_control = std::make_unique<QQuickRenderControl>();
    m_window = std::make_unique<QQuickWindow>(m_control.get());
    // A window driven by a render control has no native window: on the software backend its
    // grab draws into an image of its own that keeps the transparency around the badge. (The
    // software backend needs, and takes, no initialize() of the render control.)
    m_window->setColor(Qt::transparent);

    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/qt/qml/Tessarquindle/TrayBadge.qml")));
    // (Qt 6.4 crashes when asked to create from a component that failed to load.)
    std::unique_ptr<QObject> created(
        component.isReady() ? component.createWithInitialProperties(
            {{QStringLiteral("notificationManager"), QVariant::fromValue(&manager)}})
                            : nullptr);
    m_badge.reset(qobject_cast<QQuickItem*>(created.get()));
    if (!m_badge) {
        qWarning("TrayBadgeRenderer: %s", qPrintable(component.errorString()));
        return;
    }
    created.release();
    m_badge->setParentItem(m_window->contentItem());
    m_window->resize(qRound(m_badge->width()), qRound(m_badge->height()));

    // The badge's bindings have taken the new state by the time these slots run: the QML
    // engine hears a notify signal before any ordinary connection.
    connect(&manager, &NotificationManager::lastOTPChanged, this, &TrayBadgeRenderer::render);
    connect(&Appearance::shared(), &Appearance::changed, this, &TrayBadgeRenderer::render);
    render();
}

TrayBadgeRenderer::~TrayBadgeRenderer()
{
    // The badge goes before the window it stands in, the window before its render control.
    m_badge.reset();
    m_window.reset();
}

QIcon TrayBadgeRenderer::icon() const
{
    return QIcon(QPixmap::fromImage(m_image));
}

TrayBadgeRenderer::Shown TrayBadgeRenderer::shownNow() const
{
    const auto& otp = m_manager.lastOTP();
    return {otp ? otp->code : QString(), otp.has_value(), Appearance::shared().primaryTextColor()};
}

void TrayBadgeRenderer::render()
{
    if (!m_badge)
        return;
    Shown shown = shownNow();
    if (m_shown == shown)
        return;
    m_shown = std::move(shown);
    m_image = m_window->grabWindow();
    emit imageChanged(m_image);
}
