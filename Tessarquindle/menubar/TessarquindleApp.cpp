#include "TessarquindleApp.h"

#include "AccessibleControl.h"
#include "AppDelegate.h"
#include "BundleInfo.h"
#include "Log.h"
#include "SingleInstance.h"

#include <QTimer>

#include <cstdio>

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
    // Before anything of the delegate's: a second start makes no tray icon and no watcher.
    m_handedOverExitCode = claimDisplay();
    if (m_handedOverExitCode)
        return;
    appDelegate = std::make_unique<AppDelegate>();
    if (m_singleInstance)
        QObject::connect(m_singleInstance.get(), &SingleInstance::activationRequested,
                         appDelegate.get(), &AppDelegate::openPopover);
}

TessarquindleApp::~TessarquindleApp() = default;

std::optional<int> TessarquindleApp::claimDisplay()
{
    const std::optional<QString> folder = SingleInstance::privateFolder();
    if (!folder) {
        std::fprintf(stderr, "Tessarquindle: no private runtime folder; not checking whether it "
                             "runs already on this display.\n");
        return std::nullopt;
    }
    m_singleInstance = std::make_unique<SingleInstance>(
        *folder, QApplication::applicationName() + u'-' + SingleInstance::displayName());
    switch (m_singleInstance->claim()) {
    case SingleInstance::Claim::first:
        return std::nullopt;
    case SingleInstance::Claim::handedOver:
        logLine(u"Tessarquindle is running already on this display: showing it.");
        return 0;
    case SingleInstance::Claim::unanswered:
        // A second instance would paste every code twice once the first wakes up.
        std::fprintf(stderr,
                     "Tessarquindle runs already on this display (process %lld) but does not "
                     "answer; not starting another.\n",
                     static_cast<long long>(m_singleInstance->holderProcessId()));
        return 1;
    }
    return std::nullopt;
}

bool TessarquindleApp::loadStringTable(QTranslator& translator)
{
    // English whatever the user's language: there is no other, and the English table holds
    // this platform's wording.
    return translator.load(QStringLiteral(":/i18n/Tessarquindle_en.qm"));
}

int TessarquindleApp::run()
{
    if (m_handedOverExitCode)
        return *m_handedOverExitCode;
    // Launching has finished once the loop runs.
    QTimer::singleShot(0, appDelegate.get(), &AppDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}
