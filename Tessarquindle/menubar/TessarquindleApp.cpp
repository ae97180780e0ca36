#include "TessarquindleApp.h"

#include "AccessibleControl.h"
#include "AppDelegate.h"
#include "BundleInfo.h"

#include <QTimer>

TessarquindleApp::TessarquindleApp(int& argc, char** argv)
    : m_application(argc, argv)
{
    QApplication::setApplicationName(QString::fromUtf8(BundleInfo::displayName));
    QApplication::setApplicationDisplayName(QString::fromUtf8(BundleInfo::displayName));
    QApplication::setApplicationVersion(QString::fromUtf8(BundleInfo::shortVersionString));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(BundleInfo::displayName));
    // Closing the popover or the folder panel must not end a tray application.
    QApplication::setQuitOnLastWindowClosed(false);
    AccessibleControl::install();
    // Before any view is made: the views look their texts up when they are made.
    if (loadStringTable(m_stringTable))
        QCoreApplication::installTranslator(&m_stringTable);
    appDelegate = std::make_unique<AppDelegate>();
}

TessarquindleApp::~TessarquindleApp() = default;

bool TessarquindleApp::loadStringTable(QTranslator& translator)
{
    // English whatever the user's language: there is no other, and the English table holds
    // this platform's wording.
    return translator.load(QStringLiteral(":/i18n/Tessarquindle_en.qm"));
}

int TessarquindleApp::run()
{
    // Launching has finished once the loop runs.
    QTimer::singleShot(0, appDelegate.get(), &AppDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}
