#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Points XDG_CONFIG_HOME at a folder of the test's own for the life of this object (the
// autostart entry and the standard settings file are found through it), then puts back what
// was there before, unset included.
class ScopedConfigHome {
public:
    explicit ScopedConfigHome(const QString& path)
        : m_wasSet(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
        , m_before(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path));
    }
    ~ScopedConfigHome()
    {
        if (m_wasSet)
            qputenv("XDG_CONFIG_HOME", m_before);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

private:
    bool m_wasSet;
    QByteArray m_before;
};
