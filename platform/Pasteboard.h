#pragma once

#include <QString>

// The system clipboard that a found code is copied to, as plain text.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // The clipboard of the running session.
    static Pasteboard& general();

    virtual void clearContents() = 0;
    virtual void setString(const QString& text) = 0;
};
