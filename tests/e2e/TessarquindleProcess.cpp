/*
 * Starts the application binary through a Desktop, with an environment whose HOME,
 * XDG_CONFIG_HOME, TQ_TEST_HOME and XDG_RUNTIME_DIR all lie inside the temporary home.
 * useDarkAppearance writes a colour file into that home and sets a flag that startAnother reads,
 * so it must come before the start it is meant for. start keeps the first child for process() and
 * isRunning(); startAnother launches more without replacing it.
 */
#include "TessarquindleProcess.h"

#include <QDir>
#include <QFile>

TessarquindleProcess::TessarquindleProcess(const TemporaryHome& home)
    : m_home(home)
{
}

void TessarquindleProcess::useDarkAppearance()
{
    // Written under .config, the same folder configHome() hands the child as XDG_CONFIG_HOME, so
    // the child finds it there.
    m_home.write(QStringLiteral(".config/kdeglobals"), "[Colors:Window]\n"
                                                       "BackgroundNormal=32,32,32\n"
                                                       "ForegroundNormal=230,230,230\n"
                                                       "[Colors:View]\n"
                                                       "BackgroundNormal=24,24,24\n"
                                                       "ForegroundNormal=230,230,230\n"
                                                       "[Colors:Button]\n"
                                                       "BackgroundNormal=48,48,48\n"
                                                       "ForegroundNormal=230,230,230\n");
    m_dark = true;
}

void TessarquindleProcess::start(Desktop& desktop)
{
    // Stores the address of the ChildProcess that desktop.start returned by reference; process()
    // dereferences it, so it must not be called before start.
    m_process = &startAnother(desktop);
}

ChildProcess& TessarquindleProcess::startAnother(Desktop& desktop)
{
    QProcessEnvironment environment = desktop.environment();
    // Dark starts claim a KDE session so the written kdeglobals is read; light starts drop
    // XDG_CURRENT_DESKTOP so the desktop's own value does not reach the child.
    if (m_dark) {
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        environment.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
    } else {
        environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    }
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    environment.insert(QStringLiteral("TQ_TEST_HOME"), m_home.path());
    const QString runtime = m_home.filePath(QStringLiteral(".runtime"));
    // mkpath also succeeds when the folder exists, so later starts share it; its permissions are
    // then narrowed to the owner alone.
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return desktop.start(QStringLiteral(TQ_APPLICATION), {}, environment);
}
