#pragma once

#include "Pasteboard.h"

// The CLIPBOARD selection through QClipboard. Under X11 the text lives in this process, which
// stays the selection's owner and answers other clients' requests from its event loop.
class ClipboardPasteboard final : public Pasteboard {
public:
    void clearContents() override;
    void setString(const QString& text) override;
};
