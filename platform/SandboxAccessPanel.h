#pragma once

#include <QFileDialog>
#include <QUrl>
#include <optional>

class QLabel;

// The folder panel in which the user grants one item: it opens at the item (or the nearest
// place above it that exists) and lets the user confirm only the item itself or a folder that
// encloses it.
class SandboxAccessPanel : public QFileDialog {
    Q_OBJECT

public:
    struct Texts {
        QString title;
        QString prompt;
        QString message;
    };

    // itemPath is normalised (absolute, clean, links resolved).
    SandboxAccessPanel(QWidget* window, const QString& itemPath, const Texts& texts);

    // The confirmed item, normalised; none until the user has confirmed an allowed one.
    const std::optional<QUrl>& chosenURL() const { return m_chosenURL; }
    QString message() const;

    // Whether path is the item or a folder enclosing it: its components begin the item's.
    static bool isOnItemPath(const QString& path, const QString& itemPath);
    static QString refusalText();

    void accept() override;

private:
    void showMessage(const QString& message);
    void refuse();

    QString m_itemPath;
    bool m_filesChoosable = false;
    QLabel* m_message = nullptr;
    std::optional<QUrl> m_chosenURL;
};
