#pragma once
// The text of preferences.json: a JSON object of entries, each a value with its type. A bool or a string is
// written as itself ("value"), a string the JSON writer cannot hold (not UTF-8) as base64; data that is a JSON
// document (the app settings) as that JSON ("json"), other data as base64. Both forms are read.

#include "model/PreferenceStore.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace quavella {

struct PreferenceDocument {
    using Values = std::map<std::string, PreferenceValue>;
    using Entries = std::map<std::string, std::string>;  // key to an entry's JSON text

    struct Contents {
        Values values;
        Entries kept;  // entries this version cannot read, as they were
    };

    // A document of entries; none when the text is not one at all. An entry that cannot be read is kept as
    // it is, so that the next write gives it back (a newer version may have written it). One nested beyond
    // any entry's shape is not kept: writing it back would take as deep a recursion.
    static std::optional<Contents> read(const std::string& text);

    // The document, indented: the kept entries, then the values, which win. A value whose key the JSON writer
    // cannot represent is left out (it stays in memory only).
    static std::string write(const Values& values, const Entries& kept);

    // One value's entry, as JSON text.
    static std::string entry(const PreferenceValue& value);

    // The keys as the document spells them, comma-separated: for the log.
    static std::string quotedKeys(const std::set<std::string>& keys);
};

}  // namespace quavella
