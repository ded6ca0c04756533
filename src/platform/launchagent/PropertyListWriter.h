#pragma once
// Serialises a value as an XML property list (version 1.0).

#include <string>

#include "audio/DescriptionValue.h"

namespace quavella {

struct XMLPropertyList {
    std::string text;     // the document, when it could be written
    std::string problem;  // otherwise, why not
};

// Dictionary keys come out in sorted order, nested elements indented by tabs. Every key and string is
// written so that an XML reader gives it back exactly: &, < and > as entities, a carriage return as a
// character reference (a reader would take a bare one for a line feed). Text XML cannot carry fails the
// whole document: bytes that are not UTF-8, or a character XML 1.0 excludes (the control characters but
// tab, line feed and carriage return, and U+FFFE, U+FFFF).
XMLPropertyList xmlPropertyList(const DescriptionValue& root);

}  // namespace quavella
