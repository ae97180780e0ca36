#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class NotificationManager;
class QQmlEngine;
class QQuickItem;
class QQuickRenderControl;
class QQuickWindow;

// Draws the tray badge (TrayBadge.qml: the code badge in its 48 x 22 area) into an image for
// the tray icon. It draws again only when what the badge shows changes (the code, whether
// there is one, the text colour of the appearance), not at every announcement of the manager:
// polls that leave the code as it was cost nothing here. The drawing happens offscreen, in a
// Qt Quick window driven by a render control on the software backend.
class TrayBadgeRenderer : public QObject {
    Q_OBJECT

public:
    // The engine must have the Tessarquindle module available (it is linked in statically);
    // the process must use the software backend of Qt Quick.
    TrayBadgeRenderer(NotificationManager& manager, QQmlEngine& engine, QObject* parent = nullptr);
    ~TrayBadgeRenderer() override;

    // The last drawing, made in the constructor and after each change of the badge.
    const QImage& image() const { return m_image; }
    QIcon icon() const;

signals:
    void imageChanged(const QImage& image);

private:
    struct Shown {
        QString text;
        bool hasCode = false;
        QColor color;
        bool operator==(const Shown&) const = default;
    };

    Shown shownNow() const;
    void render();

    NotificationManager& m_manager;
    std::unique_ptr<QQuickRenderControl> m_control;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_badge;
    std::optional<Shown> m_shown;
    QImage m_image;
};
