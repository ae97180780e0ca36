#pragma once

#include "Desktop.h"
#include "TemporaryHome.h"

#include <QString>

// The real Tessarquindle binary started on a desktop with a home of its own: HOME,
// XDG_CONFIG_HOME and the home it looks for the Messages database in (TQ_TEST_HOME, which only
// a build with test hooks reads; the real one comes from the password database).
class TessarquindleProcess {
public:
    explicit TessarquindleProcess(const TemporaryHome& home);

    QString configHome() const { return m_home.filePath(QStringLiteral(".config")); }
    QString settingsFile() const
    {
        return configHome() + QStringLiteral("/Tessarquindle/defaults.json");
    }

    // From the next start on, the desktop hands the application a dark palette: the colours of a
    // dark theme of KDE Plasma, whose settings file Qt reads by itself.
    void useDarkAppearance();
    void start(Desktop& desktop);
    // One more start of the binary with this home, as a person starting it again; process()
    // stays the first.
    ChildProcess& startAnother(Desktop& desktop);
    ChildProcess& process() { return *m_process; }
    bool isRunning() const { return m_process && m_process->isRunning(); }

private:
    const TemporaryHome& m_home;
    ChildProcess* m_process = nullptr;
    bool m_dark = false;
};
