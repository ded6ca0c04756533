/*
 * Resolves what a script typed to one entry of an app list, trying an exact key first, then equal
 * names, then names that begin with it. Names and query go through the same folding before they
 * are compared, while keys are compared byte for byte. The pointer returned leads into the
 * caller's vector, so it holds only while that list is left alone.
 */
#include "control/AppLookup.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quavella::AppLookup {
namespace {

// Full Unicode case folding ("STRASSE" and "Straße" fold alike), then canonical composition.
std::string folded(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // Composition has to follow folding, which can itself leave text uncomposed; a name spelled
    // with a combining accent then equals one with the single accented character.
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(unicode, status);
        if (U_SUCCESS(status)) unicode = composed;
    }
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string describe(const std::vector<const AudioApp*>& apps) {
    std::string text;
    for (const AudioApp* app : apps) {
        if (!text.empty()) text += ", ";
        text += app->name + " (" + app->id + ")";
    }
    return text;
}

}  // namespace

Match find(const std::vector<AudioApp>& apps, std::string_view query) {
    for (const AudioApp& app : apps)
        if (app.id == query) return {&app, {}};

    const std::string wanted = folded(query);
    std::vector<const AudioApp*> sameName;
    std::vector<const AudioApp*> startsSo;
    for (const AudioApp& app : apps) {
        const std::string name = folded(app.name);
        if (name == wanted) sameName.push_back(&app);
        // An empty query begins every name, so it is kept out of the prefix matches.
        if (!wanted.empty() && name.starts_with(wanted)) startsSo.push_back(&app);
    }
    // An equal name beats longer ones: with Fire and Firefox listed, "fire" picks Fire, while
    // "fir" fits both and is refused.
    const auto& fits = sameName.empty() ? startsSo : sameName;
    if (fits.size() == 1) return {fits.front(), {}};

    const std::string quoted = "\"" + std::string(query) + "\"";
    if (fits.empty()) {
        std::vector<const AudioApp*> all;
        for (const AudioApp& app : apps) all.push_back(&app);
        if (all.empty()) return {nullptr, "Unknown app " + quoted + ": no apps are listed"};
        return {nullptr, "Unknown app " + quoted + "; the apps are " + describe(all)};
    }
    return {nullptr,
            "App " + quoted + " is ambiguous: it fits " + describe(fits) + "; give more of the name or the key"};
}

}  // namespace quavella::AppLookup
