#pragma once

#include "StoredPreference.h"

#include <functional>
#include <map>
#include <memory>

// A subscription; dropping it ends the subscription.
class Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> cancel)
        : m_cancel(std::move(cancel))
    {
    }
    Cancellable(Cancellable&& other) noexcept
        : m_cancel(std::exchange(other.m_cancel, {}))
    {
    }
    Cancellable& operator=(Cancellable&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable() { cancel(); }

    void cancel()
    {
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }

private:
    std::function<void()> m_cancel;
};

// Delivers each value sent to the subscribers present at that moment, synchronously; it holds
// no value and replays nothing.
template <typename T> class PassthroughSubject {
public:
    using Handler = std::function<void(const T&)>;

    void send(const T& value)
    {
        // Copy first: a handler may subscribe or cancel while we deliver.
        const auto handlers = *m_handlers;
        for (const auto& [id, handler] : handlers)
            handler(value);
    }

    Cancellable sink(Handler handler)
    {
        const int id = m_nextId++;
        m_handlers->emplace(id, std::move(handler));
        std::weak_ptr<Handlers> handlers = m_handlers;
        return Cancellable([handlers, id] {
            if (auto alive = handlers.lock())
                alive->erase(id);
        });
    }

private:
    using Handlers = std::map<int, Handler>;
    std::shared_ptr<Handlers> m_handlers = std::make_shared<Handlers>();
    int m_nextId = 0;
};

// A stored preference that also announces every value assigned through it.
template <typename T> class PublishingAppStorage {
public:
    PublishingAppStorage(T defaultValue, QString key, UserDefaults& defaults)
        : storage(defaultValue, std::move(key), defaults)
    {
    }

    T wrappedValue() const { return storage.get(); }

    void setWrappedValue(T newValue)
    {
        storage.set(newValue);
        // What subscribers hear is what the store holds, not what was asked for.
        subject.send(storage.get());
    }

    PassthroughSubject<T>& projectedValue() { return subject; }

    PassthroughSubject<T> subject;
    StoredPreference<T> storage;
};
