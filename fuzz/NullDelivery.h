#pragma once

#include "KeyboardEvents.h"
#include "Pasteboard.h"

#include <QString>

// Delivery that goes nowhere but remembers enough to check what a found code caused: the last
// text put on the clipboard and how many key events were posted. Reset before each input, so
// nothing grows over a fuzzing run.
class NullPasteboard final : public Pasteboard {
public:
    void clearContents() override { contents.clear(); }
    void setString(const QString& text) override { contents = text; }

    QString contents;
};

class NullKeyboardEvents final : public KeyboardEvents {
public:
    std::unique_ptr<Source> createSource() override { return std::make_unique<Source>(); }
    void holdBackLocalKeyboardEvents(Source&) override {}
    std::unique_ptr<Event> createPasteKeyEvent(Source*, Direction) override
    {
        return std::make_unique<Event>();
    }
    void setPasteModifierOnly(Event&) override {}
    void post(Event&) override { ++posted; }

    int posted = 0;
};
