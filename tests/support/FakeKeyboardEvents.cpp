/*
 * Stands in for the system keyboard by logging each request as a string in m_calls. The source and
 * events it hands out keep a reference to that same vector and log their own release when
 * destroyed, so the log also shows when the caller frees them. Refusal flags make creation return
 * null after the request is logged, and chordsPosted scans the finished log.
 */
#include "FakeKeyboardEvents.h"

namespace {

using Calls = std::vector<std::string>;

class FakeSource final : public KeyboardEvents::Source {
public:
    explicit FakeSource(Calls& calls)
        : calls(calls)
    {
    }
    ~FakeSource() override { calls.push_back("release:source"); }
    // A reference to the owner's log, so the fake must outlive every source and event it created.
    Calls& calls;
};

class FakeEvent final : public KeyboardEvents::Event {
public:
    FakeEvent(Calls& calls, std::string name, bool fromSource)
        : calls(calls)
        , name(std::move(name))
        , fromSource(fromSource)
    {
    }
    ~FakeEvent() override { calls.push_back("release:" + name); }
    Calls& calls;
    std::string name;
    bool fromSource;
    bool withModifier = false;
};

} // namespace

std::unique_ptr<KeyboardEvents::Source> FakeKeyboardEvents::createSource()
{
    m_calls.push_back("source");
    if (refuseSource)
        return nullptr;
    return std::make_unique<FakeSource>(m_calls);
}

void FakeKeyboardEvents::holdBackLocalKeyboardEvents(Source&)
{
    m_calls.push_back("holdBack");
}

std::unique_ptr<KeyboardEvents::Event> FakeKeyboardEvents::createPasteKeyEvent(Source* source,
                                                                               Direction direction)
{
    const bool down = direction == Direction::Down;
    const std::string name = down ? "down" : "up";
    // A null source is accepted and marked, e.g. "create:up:nosource".
    m_calls.push_back("create:" + name + (source ? "" : ":nosource"));
    // The request is logged before a refusal, so a refused event shows "create:down" with no
    // matching release.
    if (down ? refuseKeyDown : refuseKeyUp)
        return nullptr;
    return std::make_unique<FakeEvent>(m_calls, name, source != nullptr);
}

void FakeKeyboardEvents::setPasteModifierOnly(Event& event)
{
    // Assumes the event was made by this fake; the static_cast does not check it.
    auto& fake = static_cast<FakeEvent&>(event);
    fake.withModifier = true;
    m_calls.push_back("modifier:" + fake.name);
}

void FakeKeyboardEvents::post(Event& event)
{
    auto& fake = static_cast<FakeEvent&>(event);
    // ":plain" marks an event posted without setPasteModifierOnly, e.g. "post:down:plain".
    m_calls.push_back("post:" + fake.name + (fake.withModifier ? "" : ":plain"));
}

int FakeKeyboardEvents::chordsPosted() const
{
    int chords = 0;
    // Counts adjacent entries only: "post:down" followed directly by "post:up" is one chord, while
    // a plain post or a release between them breaks the pair.
    for (size_t i = 0; i + 1 < m_calls.size(); ++i) {
        if (m_calls[i] == "post:down" && m_calls[i + 1] == "post:up")
            ++chords;
    }
    return chords;
}
