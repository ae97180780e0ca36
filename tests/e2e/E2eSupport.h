#pragma once

#include "Desktop.h"

#include <QString>
#include <gtest/gtest.h>

// How the two runs of every end-to-end test differ: with a window manager (openbox), or with
// none, where nothing moves the focus or closes a window unless the application does.
inline std::string windowManagerName(const testing::TestParamInfo<Desktop::WindowManager>& info)
{
    return info.param == Desktop::WindowManager::openbox ? "openbox" : "noWindowManager";
}

inline QString screenshotFolder(Desktop::WindowManager windowManager, const QString& test)
{
    return QStringLiteral(TQ_SCREENSHOT_DIR "/e2e/") + test + u'-'
           + (windowManager == Desktop::WindowManager::openbox ? QStringLiteral("openbox")
                                                               : QStringLiteral("noWindowManager"));
}

// The popover: the application's window of its display name, at its fixed width.
constexpr int popoverWidth = 372;
constexpr int popoverMinimumHeight = 472;
