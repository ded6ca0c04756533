#pragma once
// A scenario line that cannot be run: bad JSON, an unknown op or field, a wrong
// type, or a step that the world's current state does not allow.

#include <stdexcept>
#include <string>

namespace quavella {

class ScenarioError : public std::runtime_error {
public:
    explicit ScenarioError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace quavella
