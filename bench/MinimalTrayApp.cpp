// tq_minimal_tray: the floor that bench/idle-cost compares the application with. A Qt Quick tray
// application with nothing of its own: the same toolkit set-up as Tessarquindle (QApplication for
// the tray icon, Qt Quick on the software backend), a tray icon, and a small Qt Quick window that
// each click of the icon shows or hides. No timer, no database, no bindings that change.
//
//   build/bench/tq_minimal_tray
#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QQuickView>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QPixmap image(22, 22);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::darkGray);
        painter.drawEllipse(image.rect().adjusted(3, 3, -3, -3));
    }
    QSystemTrayIcon icon{QIcon(image)};

    QQuickView view;
    view.setTitle(QStringLiteral("tq_minimal_tray"));
    view.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("data:text/plain,"
                                       "import QtQuick%0A"
                                       "Rectangle { implicitWidth: 260; implicitHeight: 120; "
                                       "color: 'white'; Text { anchors.centerIn: parent; "
                                       "text: 'No code yet' } }")));
    QObject::connect(&icon, &QSystemTrayIcon::activated, &view,
                     [&](QSystemTrayIcon::ActivationReason reason) {
                         if (reason != QSystemTrayIcon::Trigger)
                             return;
                         if (view.isVisible()) {
                             view.hide();
                             return;
                         }
                         view.setPosition(icon.geometry().bottomLeft() - QPoint(200, -4));
                         view.show();
                     });
    icon.show();
    return QApplication::exec();
}
