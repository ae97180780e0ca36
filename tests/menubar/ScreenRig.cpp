/*
 * Builds the popover test rig and the helpers that screen tests share. The constructor wires a
 * real notification manager and real folder access over a temporary home: the settings file, the
 * access objects, then the manager and database access, each built on those before it. mainView()
 * loads the whole popover with the manager and database access as its required properties and
 * keeps the window fitted to the content's height. The helpers grab settled screenshots, click
 * items, read text, and filter watcher log lines.
 */
#include "ScreenRig.h"

#include "Bookmark.h"
#include "Pasteboard.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

// Members are initialised in the header's declaration order, which this list follows. root is the
// canonical path, so paths built from it match canonical file paths resolved later.
ScreenRig::ScreenRig()
    : root(QFileInfo(home.path()).canonicalFilePath())
    , defaults(home.filePath("config/Tessarquindle/defaults.json"))
    , folderAccess(root, defaults)
    , manager({defaults, Pasteboard::general(), keyboard, trust, &folderAccess})
    , databaseAccess(folderAccess)
    , m_configHome(home.filePath("config"))
{
    // The Messages folder is created so that a grant and its bookmark point at a folder that
    // exists.
    QDir().mkpath(root + "/Library/Messages");
}

ScreenRig::~ScreenRig() = default;

void ScreenRig::grantFolder()
{
    const QUrl folder = QUrl::fromLocalFile(root + "/Library/Messages");
    // The grant is stored as bookmark data under "bd_" followed by the folder's URL string.
    defaults.setValue("bd_" + folder.toString(), Bookmark::make(folder)->data());
}

std::unique_ptr<QuickView> ScreenRig::mainView()
{
    auto view = std::make_unique<QuickView>(
        QStringLiteral("MenuBarMainView"),
        QVariantMap{{"notificationManager", QVariant::fromValue(&manager)},
                    {"databaseAccess", QVariant::fromValue(&databaseAccess)}},
        QSize(372, 472));
    if (QQuickItem* content = view->root()) {
        // The popover takes the size of its content, which grows with the screen.
        const auto fit = [window = &view->window(), content] {
            // Rounding up keeps fractional content from being clipped: a height of 471.5 gives a
            // 472-pixel window.
            window->resize(qCeil(content->width()), qCeil(content->height()));
        };
        // Only height changes are followed; the window keeps whatever width fit() last set.
        QObject::connect(content, &QQuickItem::heightChanged, &view->window(), fit);
        fit();
    }
    return view;
}

void shoot(QuickView& view, const QString& name)
{
    // The first grab draws the window, which lays out the positioners; the content's height then
    // changes and fit() resizes the window, so the second grab shows the settled layout.
    view.grab();
    saveScreenshot(view.grab(), name);
}

void click(QuickView& view, QQuickItem* item)
{
    ASSERT_TRUE(item);
    // The root sits directly in the window's content item, so scene coordinates are window
    // coordinates.
    const QPoint centre =
        item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(&view.window(), Qt::LeftButton, {}, centre);
}

QString textOf(const QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

QStringList watcherStartLines(const QStringList& lines)
{
    static const QStringList watcherLines{"Init DB...", "DB is ready!", "Start observing...",
                                          "Already observing notification",
                                          "exit observing, db not ready"};
    // Exact matches are kept in their original order, duplicates included.
    QStringList kept;
    for (const QString& line : lines) {
        if (watcherLines.contains(line))
            kept.append(line);
    }
    return kept;
}
