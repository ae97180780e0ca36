/*
 * Finds the visible QFileDialog among top-level widgets, picks its accept-role button, and pumps
 * events so queued answers and deferred deletions complete.
 */
#include "FolderPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>

QFileDialog* visibleFolderPanel()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The first visible dialog in topLevelWidgets order wins; hidden ones are skipped.
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

QAbstractButton* allowButton(QFileDialog* panel)
{
    // Relies on the dialog's child widget named "buttonBox".
    const auto* box = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            return button;
    }
    return nullptr;
}

void settle()
{
    // Several rounds, so events posted while handling one round are delivered in the next.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
