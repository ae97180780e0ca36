#include "Readme.h"
#include "BundleInfoQml.h"
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

// The accessibility warning's link: the README's section on allowing the paste keystroke, in
// the copy installed beside the program, or the source tree's for a program not installed.

namespace {

// A heading's anchor as GitHub forms it: lower case, spaces to hyphens, punctuation dropped.
QString anchorOf(QString heading)
{
    heading = heading.toLower();
    heading.remove(QRegularExpression(QStringLiteral("[^a-z0-9 -]")));
    return heading.replace(u' ', u'-');
}

QStringList anchors(const QString& markdownPath)
{
    QFile file(markdownPath);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << markdownPath.toStdString();
    QStringList found;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'#'))
            found << anchorOf(line.section(u' ', 1));
    }
    return found;
}

TEST(Readme, AnInstalledProgramOpensTheInstalledCopyAtTheSection)
{
    TemporaryHome prefix;
    QDir().mkpath(prefix.filePath("bin"));
    prefix.write("share/doc/Tessarquindle/README.md", "# Tessarquindle\n");

    const QUrl url = Readme::sectionUrl("some-section", prefix.filePath("bin"));
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(QFileInfo(url.toLocalFile()).canonicalFilePath(),
              QFileInfo(prefix.filePath("share/doc/Tessarquindle/README.md")).canonicalFilePath());
    EXPECT_EQ(url.fragment(), "some-section");
}

TEST(Readme, AProgramNotInstalledOpensTheSourceTreesCopy)
{
    TemporaryHome buildTree;
    const QUrl url = Readme::sectionUrl("some-section", buildTree.filePath("bin"));
    EXPECT_EQ(url.toLocalFile(), QStringLiteral(TQ_SOURCE_README));
    EXPECT_EQ(url.fragment(), "some-section");
}

TEST(Readme, TheAccessibilityWarningOpensASectionTheReadmeHas)
{
    const QUrl url = BundleInfoQml::accessibilityHelpUrl();
    ASSERT_TRUE(url.isLocalFile()) << url.toString().toStdString();
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile())) << url.toLocalFile().toStdString();
    EXPECT_TRUE(anchors(url.toLocalFile()).contains(url.fragment()))
        << "no heading for #" << url.fragment().toStdString();
}

} // namespace
