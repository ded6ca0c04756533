/*
 * Holds preference values in a map beside a log of written keys. The base class's typed reads and
 * writes go through the two overrides here, so setBool and removeObjectForKey are logged too.
 */
#pragma once

#include "model/PreferenceStore.h"

#include <map>
#include <string>
#include <vector>

namespace quavella {

// A preference store in memory that records every write.
class MemoryPreferenceStore final : public PreferenceStore {
public:
    std::optional<PreferenceValue> objectForKey(const std::string& key) const override {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void setObject(const std::string& key, std::optional<PreferenceValue> value) override {
        // Logged whatever the effect: removing an absent key or storing the same value again also
        // counts as a write.
        writes_.push_back(key);
        if (value) values_[key] = std::move(*value);
        else values_.erase(key);
    }
    const std::map<std::string, PreferenceValue>& values() const { return values_; }
    const std::vector<std::string>& writes() const { return writes_; }  // keys written, in order
    void clearWrites() { writes_.clear(); }

private:
    std::map<std::string, PreferenceValue> values_;
    std::vector<std::string> writes_;
};

}  // namespace quavella
