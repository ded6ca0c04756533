#pragma once
// A small property-list-like value: string, bool, array or dictionary. Used for
// the aggregate-device description, whose exact entries are part of the contract.

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace quavella {

class DescriptionValue;
using DescriptionArray = std::vector<DescriptionValue>;
using Dictionary = std::map<std::string, DescriptionValue>;

class DescriptionValue {
public:
    using Storage = std::variant<std::string, bool, DescriptionArray, Dictionary>;

    DescriptionValue(std::string s) : value_(std::move(s)) {}
    DescriptionValue(const char* s) : value_(std::string(s)) {}
    DescriptionValue(bool b) : value_(b) {}
    DescriptionValue(DescriptionArray a) : value_(std::move(a)) {}
    DescriptionValue(Dictionary d) : value_(std::move(d)) {}

    const std::string* string() const { return std::get_if<std::string>(&value_); }
    const bool* boolean() const { return std::get_if<bool>(&value_); }
    const DescriptionArray* array() const { return std::get_if<DescriptionArray>(&value_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value_); }

    friend bool operator==(const DescriptionValue& a, const DescriptionValue& b) { return a.value_ == b.value_; }

private:
    Storage value_;
};

}  // namespace quavella
