#pragma once
// Text from apps and devices made safe to print on a terminal: names come from other programs, and a name
// could otherwise colour the terminal, ring its bell, move the cursor or turn the line around.

#include <string>
#include <string_view>

namespace quavella::TerminalText {

// The text with each character that would steer a terminal instead of showing written as an escape: C0
// controls and DEL as \t, \n, \r or \x1b; C1 controls, bidirectional overrides, embeddings, isolates and
// marks, and line and paragraph separators as \u202e. Bytes that are not UTF-8 show as \xff. Everything
// else, other languages and emoji included, stays as it is.
std::string escaped(std::string_view text);

}  // namespace quavella::TerminalText
