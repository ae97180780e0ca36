#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// Reading the tray badge as a person would, from pixels only: the digits by OCR, and how far its
// ink stands from what lies right behind it.

// The digits tesseract reads, in order, from `grab` (the square of the tray icon as seen on a
// panel) enlarged 8 times with hard pixel edges and framed by `panel`; empty when it reads none
// or cannot run.
QString readDigits(const QImage& grab, const QColor& panel);

// The contrast ratio of two opaque colours, from 1 (equal) to 21 (black and white).
double contrastRatio(const QColor& a, const QColor& b);

// `badge` (transparent around its rounded plate) laid on a panel of one colour, as a tray shows it.
QImage onPanel(const QImage& badge, const QColor& panel);

// From a grab of the badge's square: the contrast of the digits (their strongest pixel inside the
// outline) against the plate right behind them, and of the outline (the middle of each side)
// against the pixels on both sides of it.
struct BadgeContrast {
    double digits = 0;
    double outline = 0;
};
BadgeContrast measureContrast(const QImage& grab);
