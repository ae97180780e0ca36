#pragma once

class QAbstractButton;
class QFileDialog;

// The folder panel that is showing at the moment, if any, found as a user would see it.
QFileDialog* visibleFolderPanel();
// The panel's confirming button.
QAbstractButton* allowButton(QFileDialog* panel);
// Lets the panel's queued answer arrive and deferred deletions happen.
void settle();
