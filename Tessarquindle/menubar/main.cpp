#include "TessarquindleApp.h"

#include <QQuickWindow>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Tessarquindle needs a desktop session: no display found.\n");
        return 1;
    }
    // Qt Quick in software: a fraction of the memory of OpenGL, and a tray utility draws little.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    TessarquindleApp app(argc, argv);
    return app.run();
}
