#pragma once

#include <vector>

struct _XDisplay;

// The modifier keys held on the keyboard while the paste chord goes out. The server adds every
// held modifier to a key it is sent, so a held Shift, Alt or Super would turn Control+V into
// Control+Shift+V and the like, which programs read as another command. `letGo` releases them,
// each on the input device that holds it, and `pressAgain` presses them again there.
//
// Released and pressed again on the same device, a key a person holds stays paired with their
// fingers: when they let go, the device's own release matches our press, and nothing is left
// down. (Through the XTEST device the server would release the key from under the person's
// finger just the same, but the later press would stay recorded on that device.) Lock keys
// (Caps Lock, Num Lock) are left alone: pressing one again would toggle its lock, and a lock
// state is not a held key. A held Control is reported so the chord does not press it again:
// our release would take it from under the person's finger.
class HeldModifiers {
public:
    HeldModifiers();
    ~HeldModifiers();
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;

    // Releases the modifiers other than Control held on `display`'s keyboard now (after
    // pressing again what an earlier call released).
    void letGo(_XDisplay* display);
    // Presses again what `letGo` released; then there is nothing left to press.
    void pressAgain();

    bool controlHeld() const { return m_controlHeld; }

private:
    struct Released; // keys released on one device

    _XDisplay* m_display = nullptr;
    std::vector<Released> m_released;
    bool m_controlHeld = false;
};
