#pragma once

#include "KeyboardEvents.h"

#include <string>
#include <vector>

// Records what is asked of it instead of typing: "source", "holdBack", "create:down",
// "modifier:up", "post:down", "release:up", "release:source" and so on. It can be told to
// refuse the source or either event, as a system may.
class FakeKeyboardEvents final : public KeyboardEvents {
public:
    bool refuseSource = false;
    bool refuseKeyDown = false;
    bool refuseKeyUp = false;

    std::unique_ptr<Source> createSource() override;
    void holdBackLocalKeyboardEvents(Source& source) override;
    std::unique_ptr<Event> createPasteKeyEvent(Source* source, Direction direction) override;
    void setPasteModifierOnly(Event& event) override;
    void post(Event& event) override;

    // Key-down events posted with the paste modifier, each followed by its key-up.
    int chordsPosted() const;
    const std::vector<std::string>& calls() const { return m_calls; }

private:
    std::vector<std::string> m_calls;
};
