#pragma once
// The per-user key-value store. Values keep their type: bool, string or bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quavella {

using Bytes = std::vector<std::uint8_t>;
using PreferenceValue = std::variant<bool, std::string, Bytes>;

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<PreferenceValue> objectForKey(const std::string& key) const = 0;
    // Replaces the value; nothing removes the key.
    virtual void setObject(const std::string& key, std::optional<PreferenceValue> value) = 0;
    // The value stored under the key could not be used. It stays as it is; a store that can keeps a copy of it
    // where the user finds it before the first change that replaces or removes it.
    virtual void keepBeforeReplacing(const std::string& key) { (void)key; }

    // Typed reads: a value of another type reads as absent.
    std::optional<bool> boolForKey(const std::string& key) const { return typed<bool>(key); }
    std::optional<std::string> stringForKey(const std::string& key) const { return typed<std::string>(key); }
    std::optional<Bytes> dataForKey(const std::string& key) const { return typed<Bytes>(key); }
    void setBool(const std::string& key, bool value) { setObject(key, PreferenceValue(value)); }
    void removeObjectForKey(const std::string& key) { setObject(key, std::nullopt); }

private:
    template <class T>
    std::optional<T> typed(const std::string& key) const {
        auto value = objectForKey(key);
        if (value && std::holds_alternative<T>(*value)) return std::get<T>(std::move(*value));
        return std::nullopt;
    }
};

}  // namespace quavella
