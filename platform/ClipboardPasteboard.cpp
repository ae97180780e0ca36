#include "ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Without a GUI application there is no clipboard to reach; the calls then do nothing.
QClipboard* clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::clipboard()
               : nullptr;
}

} // namespace

Pasteboard& Pasteboard::general()
{
    static ClipboardPasteboard pasteboard;
    return pasteboard;
}

void ClipboardPasteboard::clearContents()
{
    if (QClipboard* board = clipboard())
        board->clear(QClipboard::Clipboard);
}

void ClipboardPasteboard::setString(const QString& text)
{
    if (QClipboard* board = clipboard())
        board->setText(text, QClipboard::Clipboard);
}
