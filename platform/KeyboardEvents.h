#pragma once

#include <memory>

// Synthetic key events for the paste keystroke, shaped like the host's event API: a source and
// a key-down and a key-up event made from it, each of which the system may refuse to make
// (null). Dropping a source or an event releases it.
class KeyboardEvents {
public:
    class Source {
    public:
        virtual ~Source() = default;
    };
    class Event {
    public:
        virtual ~Event() = default;
    };
    enum class Direction { Down, Up };

    virtual ~KeyboardEvents() = default;

    static KeyboardEvents& system();

    virtual std::unique_ptr<Source> createSource() = 0;
    // While the source posts, the user's own key presses are held back where the system can.
    virtual void holdBackLocalKeyboardEvents(Source& source) = 0;
    // A press or release of the paste key (V), from `source` or, when null, from none.
    virtual std::unique_ptr<Event> createPasteKeyEvent(Source* source, Direction direction) = 0;
    // Replaces the event's modifiers with the paste modifier alone.
    virtual void setPasteModifierOnly(Event& event) = 0;
    // Sends the event to whichever window has the keyboard focus.
    virtual void post(Event& event) = 0;
};
