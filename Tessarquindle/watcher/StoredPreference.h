#pragma once

#include "NotificationExpirationOptions.h"
#include "UserDefaults.h"

#include <optional>

// How a preference's value is kept in the user defaults.
template <typename T> struct PreferenceCoding;

template <> struct PreferenceCoding<bool> {
    static std::optional<bool> decode(const UserDefaults::Value& stored)
    {
        if (const bool* value = std::get_if<bool>(&stored))
            return *value;
        return std::nullopt;
    }
    static UserDefaults::Value encode(bool value) { return value; }
};

template <> struct PreferenceCoding<NotificationExpirationOptions> {
    static std::optional<NotificationExpirationOptions> decode(const UserDefaults::Value& stored)
    {
        if (const QString* text = std::get_if<QString>(&stored))
            return notificationExpirationOption(*text);
        return std::nullopt;
    }
    static UserDefaults::Value encode(NotificationExpirationOptions value)
    {
        return rawValue(value);
    }
};

// A preference under a key of the user defaults. An entry of another kind reads as the
// default and is left as it is; the default itself is never written.
template <typename T> class StoredPreference {
public:
    StoredPreference(T defaultValue, QString key, UserDefaults& defaults)
        : m_default(defaultValue)
        , m_key(std::move(key))
        , m_defaults(defaults)
    {
    }

    T get() const
    {
        if (const auto stored = m_defaults.value(m_key)) {
            if (const auto value = PreferenceCoding<T>::decode(*stored))
                return *value;
        }
        return m_default;
    }

    void set(T value) { m_defaults.setValue(m_key, PreferenceCoding<T>::encode(value)); }

    const QString& key() const { return m_key; }

private:
    T m_default;
    QString m_key;
    UserDefaults& m_defaults;
};
