#pragma once
// Reads one scenario line into a step object and checks its shape: a known op,
// only the fields that op takes, each of the right type and range.

#include <nlohmann/json.hpp>

#include <string_view>

namespace quavella::StepParser {

// The validated step (an object with "op" and its fields); throws ScenarioError.
nlohmann::json parse(std::string_view line);

// Whether the line carries no step: blank, or a comment starting with "#".
bool isComment(std::string_view line);

}  // namespace quavella::StepParser
