#pragma once
// The utility's texts in the user's language, with Qt's own texts (the standard context menus and
// dialogs) in the same one. The language is the first of those the user asks for that the utility is
// translated into; English, the texts' own language, when none is, or when English comes first.
// Works before any application object exists (for --help), and in one once installed.

#include <QString>
#include <QStringList>

#include <memory>

class QTranslator;

namespace quavella {

class Translations {
public:
    // For the session's language, as the desktop sets it (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): the one
    // its desktop entries' names are read in too.
    static Translations forUser();

    // The first of these languages ("de_DE", "fr"; most wanted first) with a translation of the utility
    // ("de_AT" takes "de"), stopping at English.
    explicit Translations(const QStringList& languages);
    Translations(Translations&&) noexcept;
    Translations& operator=(Translations&&) = delete;
    ~Translations();  // uninstalls what install() installed

    // The language loaded ("de", "fr"), or "en" when the texts stay English.
    QString language() const { return language_; }
    // Whether Qt's own translation for it was found too.
    bool hasQtTranslation() const;

    // A text in the language loaded, or the text itself.
    QString translate(const char* context, const char* text) const;

    // Into the running application, before the first window is built: every tr() then finds it.
    void install();

private:
    QString language_ = QStringLiteral("en");
    std::unique_ptr<QTranslator> own_;
    std::unique_ptr<QTranslator> qt_;
    bool installed_ = false;
};

}  // namespace quavella
