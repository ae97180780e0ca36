#pragma once

#include "KeyboardEvents.h"

// The paste chord Control+V faked through XTest: a key-down event presses Control, then V; its
// key-up releases V, then Control. Other modifiers the user holds are let go of around the
// chord and held again after it (HeldModifiers), so the chord stays Control+V. A source is a
// connection to the application's display that has XTEST; events need one, so with no display
// or no XTEST nothing is ever posted. Before the chord goes out, the focus goes back to the
// window the user was in (FocusMemory) when our own window has it or nobody does.
//
// The connection is opened per paste and closed with its source: a fresh connection reads the
// keyboard map as it is now (the user may have switched layouts since the last paste), and an
// idle connection kept open would never process the mapping changes Xlib caches.
class XTestKeyboardEvents final : public KeyboardEvents {
public:
    std::unique_ptr<Source> createSource() override;
    void holdBackLocalKeyboardEvents(Source& source) override;
    std::unique_ptr<Event> createPasteKeyEvent(Source* source, Direction direction) override;
    void setPasteModifierOnly(Event& event) override;
    void post(Event& event) override;
};
