/*
 * Folds and normalises each name once into a key, moves the apps into entries beside those keys,
 * sorts the entries and moves the apps back.
 */
#include "model/AppSorting.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace quavella::AppSorting {

std::string nameKey(std::string_view name) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
    text.toLower(icu::Locale::getRoot());  // full case mapping, not locale-tailored
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // If ICU reports an error, the key stays lower-cased but not normalised; otherwise É as one
    // character and as E plus U+0301 both give U+00E9.
    if (U_SUCCESS(status)) {
        icu::UnicodeString normalized = nfc->normalize(text, status);
        if (U_SUCCESS(status)) text = normalized;
    }
    std::string key;
    text.toUTF8String(key);
    return key;
}

void sortForDisplay(std::vector<AudioApp>& apps) {
    struct Entry {
        bool playing;
        std::string key;
        AudioApp app;
    };
    std::vector<Entry> entries;
    entries.reserve(apps.size());
    // Braced initialisers run left to right, so the name is read before the app is moved from.
    for (auto& app : apps) entries.push_back({app.isPlaying, nameKey(app.name), std::move(app)});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.playing != b.playing) return a.playing;
        return a.key < b.key;  // UTF-8 byte order is code-point order
    });
    for (std::size_t i = 0; i < apps.size(); ++i) apps[i] = std::move(entries[i].app);
}

}  // namespace quavella::AppSorting
