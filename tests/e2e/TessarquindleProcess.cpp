#include "TessarquindleProcess.h"

#include <QDir>
#include <QFile>

TessarquindleProcess::TessarquindleProcess(const TemporaryHome& home)
    : m_home(home)
{
}

void TessarquindleProcess::start(Desktop& desktop)
{
    m_process = &startAnother(desktop);
}

ChildProcess& TessarquindleProcess::startAnother(Desktop& desktop)
{
    QProcessEnvironment environment = desktop.environment();
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    environment.insert(QStringLiteral("TQ_TEST_HOME"), m_home.path());
    const QString runtime = m_home.filePath(QStringLiteral(".runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return desktop.start(QStringLiteral(TQ_APPLICATION), {}, environment);
}
