#pragma once

struct _XDisplay;

// Where the user's keyboard focus was before one of our windows took it, so that a keystroke we
// post lands in the user's window and not in ours.
//
// Without a window manager nothing gives the focus back when our window goes: it falls to the
// root window, and keys then reach nobody. With one, the focus stays on our window while it is
// shown. Either way the paste chord has to find the user's field again.
class FocusMemory {
public:
    static FocusMemory& shared();

    // Call right before a window of ours takes the focus. Remembers the focused window, unless
    // the focus is ours already or on no window at all (then the earlier memory stays).
    void rememberFocus();

    // On `display` (whose later requests then see the new focus): when the focus is on a window
    // of ours or on none, gives it back to the remembered window if that is still on screen.
    // Returns whether it moved the focus. Focus the user has put on another window stays there.
    bool giveBackFocus(_XDisplay* display);

    unsigned long rememberedWindow() const { return m_window; }
    void forget() { m_window = 0; }

private:
    unsigned long m_window = 0;
};
