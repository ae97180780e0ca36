/*
 * Wraps googletest's stdout capture, which runs from construction to the first lines() call.
 */
#include "CapturedStdout.h"

#include <QString>
#include <gtest/gtest.h>

CapturedStdout::CapturedStdout() {
    testing::internal::CaptureStdout();
}

CapturedStdout::~CapturedStdout() {
    // Ends the capture even when lines() was never called.
    lines();
}

const QStringList& CapturedStdout::lines() {
    if (m_capturing) {
        m_capturing = false;
        const QString text = QString::fromStdString(testing::internal::GetCapturedStdout());
        m_lines = text.split(u'\n', Qt::SkipEmptyParts);
    }
    return m_lines;
}
