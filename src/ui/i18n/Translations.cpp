/*
 * Chooses one language from a list of wishes, loads the utility's texts for it and then looks for
 * Qt's own. The constructor does all the choosing; translate() asks the loaded file directly and
 * so needs no application object, while install() hands the translators to the application and
 * makes the destructor take them out again. A language whose file is absent or does not load is
 * passed over, but missing Qt texts do not change the choice.
 */
#include "ui/i18n/Translations.h"

#include "platform/linux/DesktopLocale.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include <utility>

namespace quavella {

namespace {

// Where the build puts the utility's compiled translations (quavella_de.qm, …).
const char kOwnFolder[] = ":/i18n";

// "de_AT" is tried as itself, then as "de".
QStringList candidatesFor(const QString& code) {
    QStringList candidates{code};
    const QString language = code.section(QLatin1Char('_'), 0, 0);
    if (language != code) candidates.append(language);
    return candidates;
}

}  // namespace

Translations Translations::forUser() {
    const DesktopLocale locale = DesktopLocale::fromEnvironment();
    QStringList languages;
    for (const std::string& name : locale.names()) {
        if (name.find('@') == std::string::npos) languages.append(QString::fromStdString(name));  // no variants
    }
    return Translations(languages);
}

Translations::Translations(const QStringList& languages) {
    for (const QString& requested : languages) {
        for (const QString& code : candidatesFor(requested)) {
            // Tested before any file is looked for: with "en_GB", "de" the search ends at the
            // first entry, language_ stays "en" and no German is loaded.
            if (code.section(QLatin1Char('_'), 0, 0) == QLatin1String("en")) return;  // the texts' own language
            const QString path = QStringLiteral("%1/quavella_%2.qm").arg(QLatin1String(kOwnFolder), code);
            if (!QFile::exists(path)) continue;
            auto own = std::make_unique<QTranslator>();
            if (!own->load(path)) continue;
            own_ = std::move(own);
            language_ = code;

            // Qt's own texts, from the distribution's translations of Qt, in the same language.
            const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
            // Starts from the code that was loaded, not the one requested: if "de_AT" fell back to
            // "de", only qtbase_de is tried.
            for (const QString& qtCode : candidatesFor(code)) {
                auto qt = std::make_unique<QTranslator>();
                if (qt->load(QStringLiteral("qtbase_") + qtCode, qtFolder)) {
                    qt_ = std::move(qt);
                    break;
                }
            }
            return;
        }
    }
}

// The translators stay at their heap addresses, so an installed one remains valid for the
// application. Clearing other.installed_ keeps the destructor of the moved-from object from
// uninstalling anything.
Translations::Translations(Translations&& other) noexcept
    : language_(std::move(other.language_)),
      own_(std::move(other.own_)),
      qt_(std::move(other.qt_)),
      installed_(std::exchange(other.installed_, false)) {}

Translations::~Translations() {
    if (!installed_ || !QCoreApplication::instance()) return;
    if (own_) QCoreApplication::removeTranslator(own_.get());
    if (qt_) QCoreApplication::removeTranslator(qt_.get());
}

bool Translations::hasQtTranslation() const { return qt_ != nullptr; }

QString Translations::translate(const char* context, const char* text) const {
    if (own_) {
        const QString translated = own_->translate(context, text);
        // QTranslator returns an empty string for a text it does not know, which leads to the
        // source text below.
        if (!translated.isEmpty()) return translated;
    }
    return QString::fromUtf8(text);
}

void Translations::install() {
    // Without an application installed_ stays false, so a later call can still install.
    if (installed_ || !QCoreApplication::instance()) return;
    installed_ = true;
    // The last one installed is asked first; the two never share a context.
    if (qt_) QCoreApplication::installTranslator(qt_.get());
    if (own_) QCoreApplication::installTranslator(own_.get());
}

}  // namespace quavella
