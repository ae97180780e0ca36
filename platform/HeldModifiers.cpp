/*
 * Releases held modifier keys before a synthetic paste chord and presses them again afterwards.
 * The held keys come from the core keymap and the modifier mapping. Each key is then matched to
 * the XInput slave keyboards, of the master keyboard paired with this client's pointer, that
 * report it down. Each is released with XTEST on that device, or on the core device when no slave
 * claims it. `m_released` and `m_display` carry that record from `letGo` to `pressAgain`. `letGo`
 * first calls `pressAgain`, and the destructor calls it too, so released keys are pressed again at
 * the latest when the object goes.
 */
#include "HeldModifiers.h"

#include "X11Connection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

using KeyBits = std::array<char, 32>;

// Keycode k is bit k%8 of byte k/8; for keycode 50 that is bit 2 of byte 6. The 32 bytes cover
// keycodes 0 to 255.
bool isDown(const KeyBits& bits, unsigned key)
{
    return bits[key / 8] & (1 << (key % 8));
}

bool isLockKey(Display* display, KeyCode key)
{
    // Judged by the keysym at group 0, level 0 of the key.
    switch (XkbKeycodeToKeysym(display, key, 0, 0)) {
    case XK_Caps_Lock:
    case XK_Shift_Lock:
    case XK_Num_Lock:
    case XK_Scroll_Lock:
    case XK_ISO_Lock:
    case XK_ISO_Level3_Lock:
    case XK_ISO_Level5_Lock:
    case XK_ISO_Group_Lock:
        return true;
    default:
        return false;
    }
}

struct HeldKeys {
    std::vector<KeyCode> others; // to let go of for the chord
    bool control = false;
};

HeldKeys heldModifierKeys(Display* display)
{
    HeldKeys held;
    KeyBits keys{};
    XQueryKeymap(display, keys.data());
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return held;
    // The mapping has eight rows, one per modifier, each `max_keypermod` keycodes long, with 0
    // marking an unused slot.
    for (int modifier = 0; modifier < 8; ++modifier) {
        // The Lock row (Caps Lock) is skipped whole. Lock keys placed on other rows, such as Num
        // Lock, are filtered by isLockKey.
        if (modifier == LockMapIndex)
            continue;
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode key = map->modifiermap[modifier * map->max_keypermod + i];
            if (key == 0 || !isDown(keys, key))
                continue;
            // A Control key is only reported, never added to the keys to release.
            if (modifier == ControlMapIndex)
                held.control = true;
            else if (!isLockKey(display, key)
                     && std::find(held.others.begin(), held.others.end(), key) == held.others.end())
                held.others.push_back(key);
        }
    }
    XFreeModifiermap(map);
    return held;
}

// The keyboards whose keys make up the core keyboard's state (the one XQueryKeymap reports):
// the slaves of the master keyboard paired with our client pointer.
std::vector<int> coreKeyboardSlaves(Display* display)
{
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return {};
    // Asks for XInput 2.0; without it there are no slaves to consult, and every key is released on
    // the core device.
    int major = 2, minor = 0;
    if (XIQueryVersion(display, &major, &minor) != Success)
        return {};
    int pointer = 0;
    if (!XIGetClientPointer(display, None, &pointer))
        return {};
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    if (!devices)
        return {};
    int master = 0;
    for (int i = 0; i < count; ++i) {
        // For a master pointer, `attachment` is its paired master keyboard.
        if (devices[i].deviceid == pointer)
            master = devices[i].attachment;
    }
    std::vector<int> slaves;
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XISlaveKeyboard && devices[i].attachment == master)
            slaves.push_back(devices[i].deviceid);
    }
    XIFreeDeviceInfo(devices);
    return slaves;
}

KeyBits keysDownOn(Display* display, XDevice* device)
{
    KeyBits bits{};
    XDeviceState* state = XQueryDeviceState(display, device);
    if (!state)
        return bits;
    auto* item = state->data;
    // Classes vary in length, so the walk steps by each item's `length` in bytes.
    for (int i = 0; i < state->num_classes; ++i) {
        if (item->c_class == KeyClass) {
            const auto* keys = reinterpret_cast<XKeyState*>(item);
            std::copy(std::begin(keys->keys), std::end(keys->keys), bits.begin());
        }
        item = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(item) + item->length);
    }
    XFreeDeviceState(state);
    return bits;
}

void fake(Display* display, XDevice* device, KeyCode key, bool press)
{
    // A device event releases the key on the keyboard that holds it; without a device the core
    // XTEST device is used.
    if (device)
        XTestFakeDeviceKeyEvent(display, device, key, press ? True : False, nullptr, 0,
                                CurrentTime);
    else
        XTestFakeKeyEvent(display, key, press ? True : False, CurrentTime);
}

struct DeviceCloser {
    Display* display;
    void operator()(XDevice* device) const
    {
        X11IgnoredErrors ignored(display); // the device may have been unplugged meanwhile
        XCloseDevice(display, device);
    }
};

} // namespace

struct HeldModifiers::Released {
    // Null when no device we could ask admitted to holding the keys: the core XTEST device
    // releases them then.
    std::unique_ptr<XDevice, DeviceCloser> device;
    std::vector<KeyCode> keys;
};

HeldModifiers::HeldModifiers() = default;

void HeldModifiers::letGo(Display* display)
{
    // Presses earlier releases again before looking, so a second `letGo` does not read its own
    // releases as the user's state.
    pressAgain();
    m_display = display;
    const HeldKeys keys = heldModifierKeys(display);
    // Recorded even when nothing else is held, so the caller knows whether to press Control
    // itself.
    m_controlHeld = keys.control;
    if (keys.others.empty())
        return;
    {
        // A device can go between the listing and the query (unplugged).
        X11IgnoredErrors ignored(display);
        for (const int id : coreKeyboardSlaves(display)) {
            std::unique_ptr<XDevice, DeviceCloser> device(XOpenDevice(display, XID(id)),
                                                          DeviceCloser{display});
            if (!device)
                continue;
            const KeyBits down = keysDownOn(display, device.get());
            // When no wanted key is down on this device, `released` is dropped at the end of the
            // iteration and its device closed.
            Released released{std::move(device), {}};
            for (const KeyCode key : keys.others) {
                if (isDown(down, key))
                    released.keys.push_back(key);
            }
            if (!released.keys.empty())
                m_released.push_back(std::move(released));
        }
    }
    // What no device we could ask admits to holding still changes the chord.
    Released orphans{{nullptr, DeviceCloser{display}}, {}};
    for (const KeyCode key : keys.others) {
        const bool claimed =
            std::any_of(m_released.begin(), m_released.end(), [key](const Released& released) {
                return std::find(released.keys.begin(), released.keys.end(), key)
                       != released.keys.end();
            });
        if (!claimed)
            orphans.keys.push_back(key);
    }
    if (!orphans.keys.empty())
        m_released.push_back(std::move(orphans));
    // A server may refuse fake input for a device (BadDevice): the key then stays held, as it
    // would have without us.
    const X11IgnoredErrors ignored(display);
    // Every release goes out only after all keys are grouped, so claimed and orphan keys are sent
    // in one pass.
    for (const Released& released : m_released) {
        for (const KeyCode key : released.keys)
            fake(display, released.device.get(), key, false);
    }
}

void HeldModifiers::pressAgain()
{
    if (m_released.empty())
        return;
    const X11IgnoredErrors ignored(m_display);
    // Presses again in reverse of the release order, the last device and key first.
    for (auto released = m_released.rbegin(); released != m_released.rend(); ++released) {
        for (auto key = released->keys.rbegin(); key != released->keys.rend(); ++key)
            fake(m_display, released->device.get(), *key, true);
    }
    // Clearing closes each opened device through DeviceCloser.
    m_released.clear();
}

HeldModifiers::~HeldModifiers()
{
    // Leaves no key released when the object is destroyed after a `letGo` without a `pressAgain`.
    pressAgain();
}
