/*
 * Builds a file URL to a section of the README, choosing the copy by checking which files exist.
 */
#include "Readme.h"

#include "BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QUrl Readme::sectionUrl(const QString& anchor, const QString& programFolder)
{
    const QString installed = QDir::cleanPath(
        QDir(programFolder).filePath(QString::fromUtf8(BundleInfo::readmeFromProgram)));
    const QString source = QString::fromUtf8(BundleInfo::sourceReadme);
    // The installed copy wins when it exists. The source copy is used only when the installed one
    // is missing and the source exists. With neither, the installed path is returned.
    const QString path =
        QFileInfo::exists(installed) || !QFileInfo::exists(source) ? installed : source;
    QUrl url = QUrl::fromLocalFile(path);
    url.setFragment(anchor);
    return url;
}

QUrl Readme::pasteAccessSection()
{
    return sectionUrl(QStringLiteral("allowing-the-paste-keystroke"),
                      QCoreApplication::applicationDirPath());
}
