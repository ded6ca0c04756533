/*
 * Accepts a token by its length and by each UTF-16 unit lying in 0x21 to 0x7e; emptiness needs its
 * own test because all_of is true for an empty range.
 */
#include "ui/shell/ActivationToken.h"

#include <algorithm>

namespace quavella::ActivationToken {

bool wellFormed(const QString& token) {
    if (token.isEmpty() || token.size() > kMaxLength) return false;
    return std::all_of(token.begin(), token.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

}  // namespace quavella::ActivationToken
