/*
 * Reads a tray badge from its pixels alone. readDigits scales a grab up, frames it in the panel
 * colour and has the tesseract command read it as digits. measureContrast scores a square grab
 * with contrastRatio twice: once for the digits against the commonest colour inside the outline,
 * and once for the outline against the pixels one unit outside and inside it.
 */
#include "BadgeReading.h"

#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>

QString readDigits(const QImage& grab, const QColor& panel)
{
    constexpr int factor = 8;
    constexpr int frame = 40;
    // Fast transformation copies each pixel into an 8 by 8 block, keeping edges hard instead of
    // blending them.
    const QImage enlarged =
        grab.convertToFormat(QImage::Format_RGB32)
            .scaled(grab.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage framed(enlarged.size() + QSize(2 * frame, 2 * frame), QImage::Format_RGB32);
    framed.fill(panel);
    QPainter(&framed).drawImage(frame, frame, enlarged);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("badge.png"));
    // The image file lives only as long as folder; a failed directory or save returns empty, the
    // same as an unreadable badge.
    if (!folder.isValid() || !framed.save(path))
        return {};
    QProcess tesseract;
    // The output path - sends the text to standard output, and the whitelist stops tesseract from
    // reporting letters.
    tesseract.start(QStringLiteral("tesseract"),
                    {path, QStringLiteral("-"), QStringLiteral("--psm"), QStringLiteral("6"),
                     QStringLiteral("-c"), QStringLiteral("tessedit_char_whitelist=0123456789")});
    if (!tesseract.waitForFinished(30000))
        return {};
    return QString::fromUtf8(tesseract.readAllStandardOutput())
        .remove(QRegularExpression(QStringLiteral("\\s")));
}

namespace {

double relativeLuminance(const QColor& colour)
{
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
           + 0.0722 * linear(colour.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // With the 0.05 terms, white on black gives 1.05 / 0.05 = 21, and a colour against itself
    // gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QImage onPanel(const QImage& badge, const QColor& panel)
{
    QImage shown(badge.size(), QImage::Format_RGB32);
    shown.fill(panel);
    QPainter(&shown).drawImage(0, 0, badge);
    return shown;
}

BadgeContrast measureContrast(const QImage& grab)
{
    const int side = std::min(grab.width(), grab.height());
    const int unit = std::max(1, static_cast<int>(std::lround(side / 22.0)));
    // What lies behind the digits: the commonest colour inside the outline.
    std::map<QRgb, int> counts;
    const QRect inside(2 * unit, 2 * unit, side - 4 * unit, side - 4 * unit);
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[grab.pixel(x, y) | 0xff000000u];
    const QColor plate(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                           return a.second < b.second;
                       })->first);

    BadgeContrast measured;
    for (const auto& [rgb, count] : counts)
        measured.digits = std::max(measured.digits, contrastRatio(QColor(rgb), plate));

    // The outline's middle pixel on each side, against its neighbours outside and inside it.
    measured.outline = 21;
    const int middle = side / 2;
    for (int line = unit; line < 2 * unit; ++line) {
        const QPoint sides[4][3] = {
            {{middle, line - unit}, {middle, line}, {middle, line + unit}},
            {{middle, side - 1 - line + unit},
             {middle, side - 1 - line},
             {middle, side - 1 - line - unit}},
            {{line - unit, middle}, {line, middle}, {line + unit, middle}},
            {{side - 1 - line + unit, middle},
             {side - 1 - line, middle},
             {side - 1 - line - unit, middle}},
        };
        for (const auto& [outside, on, within] : sides) {
            const QColor stroke = grab.pixelColor(on);
            measured.outline =
                std::min({measured.outline, contrastRatio(stroke, grab.pixelColor(outside)),
                          contrastRatio(stroke, grab.pixelColor(within))});
        }
    }
    return measured;
}
