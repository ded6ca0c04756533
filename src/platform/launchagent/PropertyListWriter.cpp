/*
 * Turns a tree of values into an XML property list by recursion, appending to one string as it
 * goes. Each key and string is checked before it is written. The first one that cannot be carried
 * sets the shared problem, and false then passes up through every level to xmlPropertyList, which
 * returns the problem without the partial text.
 */
#include "platform/launchagent/PropertyListWriter.h"

#include "model/Utf8.h"

namespace quavella {

namespace {

// Why XML cannot carry the text; empty when it can.
std::string uncarriable(const std::string& text) {
    const auto characters = Utf8::decode(text);
    if (!characters) return "it is not valid UTF-8";
    for (char32_t c : *characters) {
        // Surrogates and values past U+10FFFF need no test here, because decode has already
        // rejected them.
        const bool allowed = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
        if (!allowed) return "it contains a character XML cannot carry";
    }
    return {};
}

void appendEscaped(std::string& out, const std::string& text) {
    // Going byte by byte is enough: in UTF-8 every byte of a multi-byte character is 0x80 or
    // above, so none matches these ASCII cases. A single pass also keeps the & of a written entity
    // from being escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            default: out += c; break;
        }
    }
}

// Appends the element; false, with the problem set, when its text cannot be carried.
bool appendElement(std::string& out, const char* tag, const std::string& text, int depth, std::string& problem) {
    if (problem = uncarriable(text); !problem.empty()) return false;
    out.append(depth, '\t');
    out += '<';
    out += tag;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += tag;
    out += ">\n";
    return true;
}

bool appendValue(std::string& out, const DescriptionValue& value, int depth, std::string& problem) {
    // Strings are handled before the indentation below because appendElement writes its own; the
    // other order would indent them twice.
    if (const auto* s = value.string()) return appendElement(out, "string", *s, depth, problem);
    out.append(depth, '\t');
    if (const auto* b = value.boolean()) {
        out += *b ? "<true/>\n" : "<false/>\n";
    } else if (const auto* array = value.array()) {
        if (array->empty()) {
            out += "<array/>\n";
            return true;
        }
        out += "<array>\n";
        for (const auto& element : *array)
            if (!appendValue(out, element, depth + 1, problem)) return false;
        // The closing tag lines up with the opening one, while the elements between sit one tab
        // deeper.
        out.append(depth, '\t');
        out += "</array>\n";
    } else if (const auto* dictionary = value.dictionary()) {
        if (dictionary->empty()) {
            out += "<dict/>\n";
            return true;
        }
        out += "<dict>\n";
        // std::map already iterates in sorted key order.
        for (const auto& [key, element] : *dictionary)
            if (!appendElement(out, "key", key, depth + 1, problem) || !appendValue(out, element, depth + 1, problem))
                return false;
        out.append(depth, '\t');
        out += "</dict>\n";
    }
    return true;
}

}  // namespace

XMLPropertyList xmlPropertyList(const DescriptionValue& root) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    std::string problem;
    if (!appendValue(out, root, 0, problem)) return {{}, problem};
    out += "</plist>\n";
    return {out, {}};
}

}  // namespace quavella
