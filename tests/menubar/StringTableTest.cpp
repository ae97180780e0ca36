#include "ScreenRig.h"
#include "TessarquindleApp.h"

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

// The string table the application loads, as built into it: every key of the views, each
// mapped to itself but the one step that names the original's platform.

namespace {

const QString macStep =
    QStringLiteral("2. When the MacOS file dialog opens, just click on \"Allow\"");
const QString folderStep =
    QStringLiteral("2. When the folder dialog opens, just click on \"Allow\"");

struct Message {
    QString context;
    QString source;
};

// The keys of the table's source file.
std::vector<Message> tableSource()
{
    QFile file(QStringLiteral(TQ_STRING_TABLE_SOURCE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << TQ_STRING_TABLE_SOURCE;
    QXmlStreamReader xml(&file);
    std::vector<Message> messages;
    QString context;
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"name")
            context = xml.readElementText();
        else if (xml.name() == u"source")
            messages.push_back({context, xml.readElementText()});
    }
    return messages;
}

TEST(StringTable, MapsEveryKeyToItselfButTheStepThatNamesTheOtherPlatform)
{
    QTranslator table;
    ASSERT_TRUE(TessarquindleApp::loadStringTable(table));
    const std::vector<Message> messages = tableSource();
    // The views' texts: the header, its menu and dialog, both screens, the settings.
    EXPECT_EQ(messages.size(), 23u);
    for (const Message& message : messages) {
        SCOPED_TRACE((message.context + u' ' + message.source).toStdString());
        const QString expected = message.source == macStep ? folderStep : message.source;
        EXPECT_EQ(table.translate(message.context.toUtf8(), message.source.toUtf8()), expected);
    }
}

TEST(StringTable, TheAuthorizationScreenShowsThisPlatformsStepWithIt)
{
    QTranslator table;
    ASSERT_TRUE(TessarquindleApp::loadStringTable(table));
    QCoreApplication::installTranslator(&table);
    ScreenRig rig;
    auto view = rig.mainView();
    QCoreApplication::removeTranslator(&table);

    EXPECT_EQ(textOf(view->item("step2")), folderStep);
    EXPECT_EQ(textOf(view->item("step1")), "1. Click the button below.");
    EXPECT_EQ(textOf(view->item("stepsHeading")), "Steps");
    shoot(*view, "authorization-screen-translated");
}

} // namespace
