#include "platform/launchagent/PropertyListWriter.h"

namespace quavella {

namespace {

void appendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c; break;
        }
    }
}

void appendElement(std::string& out, const char* tag, const std::string& text, int depth) {
    out.append(depth, '\t');
    out += '<';
    out += tag;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += tag;
    out += ">\n";
}

void appendValue(std::string& out, const DescriptionValue& value, int depth) {
    if (const auto* s = value.string()) {
        appendElement(out, "string", *s, depth);
        return;
    }
    out.append(depth, '\t');
    if (const auto* b = value.boolean()) {
        out += *b ? "<true/>\n" : "<false/>\n";
    } else if (const auto* array = value.array()) {
        if (array->empty()) {
            out += "<array/>\n";
            return;
        }
        out += "<array>\n";
        for (const auto& element : *array) appendValue(out, element, depth + 1);
        out.append(depth, '\t');
        out += "</array>\n";
    } else if (const auto* dictionary = value.dictionary()) {
        if (dictionary->empty()) {
            out += "<dict/>\n";
            return;
        }
        out += "<dict>\n";
        // std::map already iterates in sorted key order.
        for (const auto& [key, element] : *dictionary) {
            appendElement(out, "key", key, depth + 1);
            appendValue(out, element, depth + 1);
        }
        out.append(depth, '\t');
        out += "</dict>\n";
    }
}

}  // namespace

std::string xmlPropertyList(const DescriptionValue& root) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    appendValue(out, root, 0);
    out += "</plist>\n";
    return out;
}

}  // namespace quavella
