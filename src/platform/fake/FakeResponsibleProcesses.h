#pragma once

#include "model/ResponsibleProcesses.h"

#include <map>

namespace quavella {

// Answers from a table; processes not in it stand for themselves.
class FakeResponsibleProcesses final : public ResponsibleProcesses {
public:
    std::int32_t responsibleFor(std::int32_t pid) const override {
        auto it = table_.find(pid);
        return it == table_.end() ? 0 : it->second;
    }
    void set(std::int32_t pid, std::int32_t responsible) { table_[pid] = responsible; }
    void clear() { table_.clear(); }

private:
    std::map<std::int32_t, std::int32_t> table_;
};

}  // namespace quavella
