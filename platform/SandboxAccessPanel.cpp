#include "SandboxAccessPanel.h"

#include "SandboxAccessBroker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>
#include <vector>

namespace {

QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Greys out and makes unselectable every entry that is neither the item nor a folder above it.
// The file dialog has no hook per entry; the views see it through this model.
class ItemPathModel : public QIdentityProxyModel {
public:
    ItemPathModel(QString itemPath, QObject* parent)
        : QIdentityProxyModel(parent)
        , m_itemPath(std::move(itemPath))
    {
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QIdentityProxyModel::flags(index);
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files || !index.isValid())
            return flags;
        const QString path = QDir::cleanPath(files->filePath(mapToSource(index)));
        if (!SandboxAccessPanel::isOnItemPath(path, m_itemPath))
            flags &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        return flags;
    }

private:
    QString m_itemPath;
};

} // namespace

SandboxAccessPanel::SandboxAccessPanel(QWidget* window, const QString& itemPath, const Texts& texts)
    : QFileDialog(window)
    , m_itemPath(QDir::cleanPath(itemPath))
{
    setObjectName(QStringLiteral("sandboxAccessPanel"));
    setOption(DontUseNativeDialog);
    // Read-only also keeps the context menu from renaming or deleting what the user browses.
    setOption(ReadOnly);
    setWindowModality(Qt::WindowModal);

    QString start = m_itemPath;
    while (start.size() > 1 && !QFileInfo::exists(start))
        start = parentPath(start);
    const bool startsAtFolder = QFileInfo(start).isDir();
    m_filesChoosable = !startsAtFolder;
    setFileMode(m_filesChoosable ? ExistingFile : Directory);
    setFilter(filter() & ~QDir::Hidden);
    setProxyModel(new ItemPathModel(m_itemPath, this));

    if (startsAtFolder) {
        setDirectory(start);
    } else {
        setDirectory(parentPath(start));
        selectFile(start);
    }

    setWindowTitle(texts.title);
    setLabelText(Accept, texts.prompt);
    if (auto* newFolder = findChild<QToolButton*>(QStringLiteral("newFolderButton")))
        newFolder->hide();
    // The views' context menu offers to show hidden files; the panel never does.
    for (auto* view : findChildren<QAbstractItemView*>())
        view->setContextMenuPolicy(Qt::NoContextMenu);
    showMessage(texts.message);
}

QString SandboxAccessPanel::message() const
{
    return m_message ? m_message->text() : QString();
}

bool SandboxAccessPanel::isOnItemPath(const QString& path, const QString& itemPath)
{
    if (path == u"/")
        return itemPath.startsWith(u'/');
    return itemPath == path || itemPath.startsWith(path + u'/');
}

QString SandboxAccessPanel::refusalText()
{
    return QCoreApplication::translate(
        "SandboxAccessBroker", "Please allow the originally requested location", "Wrong File");
}

void SandboxAccessPanel::accept()
{
    const QStringList files = selectedFiles();
    if (files.size() != 1)
        return;
    const QString chosen =
        SandboxAccessBroker::normalisedURL(QUrl::fromLocalFile(files.first())).toLocalFile();
    const QFileInfo info(chosen);
    const bool choosable = info.exists() && (info.isDir() || m_filesChoosable);
    if (!choosable || !isOnItemPath(chosen, m_itemPath)) {
        refuse();
        return;
    }
    m_chosenURL = QUrl::fromLocalFile(chosen);
    // Not QFileDialog::accept(): in file mode it would open a chosen folder instead of
    // taking it, and folders can always be chosen here.
    QDialog::accept();
}

void SandboxAccessPanel::showMessage(const QString& message)
{
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid)
        return;
    // The dialog's grid has no room above its first row: move every item down one row.
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> placed;
    while (grid->count() > 0) {
        Placed p{nullptr, 0, 0, 0, 0};
        grid->getItemPosition(0, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
        p.item = grid->takeAt(0);
        placed.push_back(p);
    }
    for (const Placed& p : placed)
        grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);

    m_message = new QLabel(message, this);
    m_message->setObjectName(QStringLiteral("sandboxAccessMessage"));
    m_message->setWordWrap(true);
    grid->addWidget(m_message, 0, 0, 1, grid->columnCount());
}

void SandboxAccessPanel::refuse()
{
    QApplication::beep();
    auto* box =
        new QMessageBox(QMessageBox::Warning, windowTitle(), refusalText(), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("sandboxAccessRefusal"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
