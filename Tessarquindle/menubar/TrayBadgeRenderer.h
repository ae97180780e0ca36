#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>
#include <array>
#include <map>
#include <memory>
#include <optional>

class NotificationManager;
class QQmlEngine;

// Draws the tray badge (TrayIconCountView.qml) into the tray icon: once for each square size a
// tray asks for, at that size in device pixels, so that no tray gets a drawing scaled to fit.
// It draws again only when what the badge shows changes (the code, whether there is one, the
// text colour of the appearance), not at every announcement of the manager: polls that leave
// the code as it was cost nothing here. The drawing happens offscreen, in Qt Quick windows
// driven by render controls on the software backend, made for each drawing and let go after it:
// between changes only the images stay.
class TrayBadgeRenderer : public QObject {
    Q_OBJECT

public:
    // The engine must have the Tessarquindle module available (it is linked in statically);
    // the process must use the software backend of Qt Quick.
    TrayBadgeRenderer(NotificationManager& manager, QQmlEngine& engine, QObject* parent = nullptr);
    ~TrayBadgeRenderer() override;

    // The square sides, in device pixels, of the drawings the icon holds: what trays ask for
    // on ordinary panels (16 to 32) and at twice the scale (44, 48).
    static constexpr std::array<int, 6> sides{16, 22, 24, 32, 44, 48};
    static constexpr int ordinarySide = 22;

    // The last drawing at `side` (one of `sides`), made in the constructor and after each
    // change of the badge; a null image for any other side.
    QImage image(int side = ordinarySide) const;
    // All drawings, each as the exact pixmap for its size.
    QIcon icon() const;

signals:
    // After the drawings have changed; `image` is the one of the ordinary side.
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
    // The badge drawn at `side` in an offscreen window of that size; a null image when the
    // badge could not be made.
    QImage draw(int side);

    NotificationManager& m_manager;
    QQmlEngine& m_engine;
    std::map<int, QImage> m_images;
    std::optional<Shown> m_shown;
};
