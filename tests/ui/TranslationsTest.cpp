// The utility in the user's language: which language the environment asks for, which translation that
// loads, the panel and the tray menu in German and French with every text that fits in English fitting
// there too (screenshots saved for a reviewer), and stored settings that do not depend on the language.

#include "MenuFixture.h"
#include "Snapshots.h"
#include "UiWorld.h"
#include "ui/i18n/Translations.h"
#include "ui/panel/AppRow.h"
#include "ui/panel/DevicePicker.h"
#include "ui/panel/ElidedLabel.h"
#include "ui/panel/MenuView.h"
#include "ui/panel/Segment.h"
#include "ui/panel/SegmentedControl.h"
#include "ui/panel/SymbolButton.h"
#include "ui/tray/TrayMenu.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace quavella::testing {
namespace {

constexpr const char* kMusic = "org.example.Music";
constexpr const char* kCall = "org.example.Call";
constexpr const char* kPodcasts = "org.example.Podcasts";
constexpr const char* kLongName = "Studio Monitor Headphones (USB Audio Interface, rear output 3/4)";

// The session's language as the desktop sets it, in the process's own environment.
TEST(Translations, TheSessionsLanguageIsTheDesktopsOne) {
    const char* const variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::map<std::string, QByteArray> saved;
    for (const char* name : variables) saved[name] = qgetenv(name);
    const struct {
        std::map<std::string, const char*> environment;
        const char* language;
    } cases[] = {
        {{{"LANG", "de_DE.UTF-8"}}, "de"},
        {{{"LANG", "fr_FR.UTF-8@euro"}}, "fr"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, "fr"},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "es:fr:de"}}, "fr"},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en_GB:de"}}, "en"},  // English first: English
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "C"}, {"LANGUAGE", "fr"}}, "en"},  // the C locale is English
        {{}, "en"},
    };
    for (const auto& c : cases) {
        QStringList shown;
        for (const char* name : variables) {
            auto it = c.environment.find(name);
            if (it == c.environment.end()) {
                qunsetenv(name);
            } else {
                qputenv(name, it->second);
                shown << QString(name) + "=" + it->second;
            }
        }
        EXPECT_EQ(Translations::forUser().language(), c.language) << shown.join(' ').toStdString();
    }
    for (const auto& [name, value] : saved) {
        if (value.isNull()) qunsetenv(name.c_str());
        else qputenv(name.c_str(), value);
    }
}

TEST(Translations, TheFirstTranslatedLanguageIsLoadedAndEnglishEndsTheSearch) {
    const struct {
        QStringList requested;
        const char* language;
        const char* quit;  // the panel's "Quit" in it
    } cases[] = {
        {{"de_DE"}, "de", "Beenden"},
        {{"de_AT"}, "de", "Beenden"},
        {{"fr_CA"}, "fr", "Quitter"},
        {{"es", "pt_BR", "fr"}, "fr", "Quitter"},
        {{"en_GB", "de"}, "en", "Quit"},
        {{"es"}, "en", "Quit"},
        {{}, "en", "Quit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested.join(':').toStdString());
        const Translations translations(c.requested);
        EXPECT_EQ(translations.language(), c.language);
        // Qt's own texts come in the same language, from the distribution's translations of Qt.
        EXPECT_EQ(translations.hasQtTranslation(), translations.language() != "en");
        // Looked up without installing anything: --help prints before any application exists.
        EXPECT_EQ(translations.translate("quavella::MenuView", "Quit"), c.quit);
        EXPECT_EQ(translations.translate("quavella::MenuView", "not a text of ours"), "not a text of ours");
    }
}

// The texts of the panel that are not drawn whole, by where they are ("org.example.Call/percent"): labels,
// check boxes and buttons narrower than they ask for, labels whose text overflows their frame, pickers whose
// translated entry is elided. App and device names are left out: they are never translated, and a long one
// is elided in any language.
QStringList cutTexts(MenuView& view) {
    QStringList cut;
    const auto where = [&view](QWidget* widget) {
        QString path = widget->objectName().isEmpty() ? widget->metaObject()->className() : widget->objectName();
        for (QWidget* up = widget->parentWidget(); up && up != &view; up = up->parentWidget()) {
            if (auto* row = qobject_cast<AppRow*>(up)) path = row->accessibleName() + "/" + path;
        }
        return path;
    };
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&view) || qobject_cast<ElidedLabel*>(widget)) continue;
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap() && !label->text().isEmpty()) {
            if (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
                cut << where(widget) + ": " + label->text();
        } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QPushButton*>(widget) ||
                   qobject_cast<Segment*>(widget)) {
            if (widget->width() < widget->sizeHint().width())
                cut << where(widget) + ": " + static_cast<QAbstractButton*>(widget)->text();
        }
    }
    const QStringList translated{QCoreApplication::translate("quavella::AppRow", "System output"),
                                 QCoreApplication::translate("quavella::AppRow", "Disconnected device")};
    for (AppRow* row : view.findChildren<AppRow*>()) {
        auto* picker = row->findChild<DevicePicker*>("outputPicker");
        if (translated.contains(picker->currentText()) && picker->displayedText() != picker->currentText())
            cut << where(picker) + ": " + picker->currentText();
    }
    return cut;
}

// Where the text is, without the text.
QStringList places(const QStringList& cut) {
    QStringList out;
    for (const QString& entry : cut) out << entry.section(QStringLiteral(": "), 0, 0);
    return out;
}

struct Language {
    const char* code;
    // What the panel, its rows and the tray menu say in it.
    const char* systemOutput;
    const char* keepOutput;
    const char* apps;
    const char* launchAtLogin;
    const char* resetApps;
    const char* quit;
    const char* disconnected;
    const char* percent80;
    const char* unmute;
    const char* channelsTip;
    const char* volumeOfMusic;  // the slider's name for screen readers
    const char* open;
    const char* noticeEmpty;
};

const Language kGerman{"de",
                       "Systemausgabe",
                       "Ausgabe nach Anmelden, Aufwachen und Einstecken behalten",
                       "Apps",
                       "Beim Anmelden starten",
                       "Apps zurücksetzen",
                       "Beenden",
                       "Getrenntes Gerät",
                       "80\u202f%",
                       "Stummschaltung aufheben",
                       "L+R: normales Stereo. L oder R: diese App in Mono nur auf dem linken oder rechten "
                       "Kanal wiedergeben.",
                       "Lautstärke von Music",
                       "Öffnen",
                       "Apps, die Ton wiedergeben, erscheinen hier."};

const Language kFrench{"fr",
                       "Sortie système",
                       "Garder cette sortie après connexion, réveil et rebranchement",
                       "Applications",
                       "Lancer à la connexion",
                       "Réinitialiser les apps",
                       "Quitter",
                       "Appareil déconnecté",
                       "80\u202f%",
                       "Rétablir le son",
                       "L+R\u00a0: stéréo normale. L ou R\u00a0: lire cette application en mono sur le seul canal "
                       "gauche ou droit.",
                       "Volume de «\u00a0Music\u00a0»",
                       "Ouvrir",
                       "Les applications qui émettent du son apparaissent ici."};

// The panel of the screenshots (a disconnected device, a long device name, a channel mode, a muted
// app), in the language given or in English.
class Panel {
public:
    explicit Panel(const char* language) {
        if (language) {
            translations = std::make_unique<Translations>(QStringList{language});
            translations->install();
        }
        world.device("speakers");
        world.server.addDevice(SimDeviceSetup{0, "studio", kLongName, {2}, {}});
        world.app(10, kMusic, "Music");
        world.app(11, kCall, "Video Call");
        world.app(12, kPodcasts, "Podcasts", false);
        world.start();
        world.controller->selectSystemOutput("studio");
        world.set(kMusic, [](AppSetting& s) { s.deviceUID = "dock"; });  // not plugged in
        world.set(kCall, [](AppSetting& s) {
            s.deviceUID = "studio";
            s.channels = ChannelMode::left;
            s.volume = 0.8f;
        });
        world.set(kPodcasts, [](AppSetting& s) {
            s.muted = true;
            s.volume = 0.45f;
        });
        view = std::make_unique<MenuView>(world.controller, [] {});
        view->resize(view->fittingSize());
        view->show();
        world.settle();
    }
    ~Panel() { view.reset(); }  // before the translations go, as in the utility

    template <class W>
    W* control(const char* name, const std::string& app = {}) const {
        QWidget* parent = app.empty() ? static_cast<QWidget*>(view.get()) : view->row(app);
        return parent->findChild<W*>(name);
    }

    std::unique_ptr<Translations> translations;
    UiWorld world;
    std::unique_ptr<MenuView> view;
};

class TranslatedPanel : public ::testing::TestWithParam<Language> {};

TEST_P(TranslatedPanel, SpeaksTheLanguageAndEveryTextFits) {
    const Language& l = GetParam();
    QSize english;
    QStringList cutInEnglish;
    {
        Panel panel(nullptr);
        english = panel.view->fittingSize();
        cutInEnglish = places(cutTexts(*panel.view));
    }
    Panel panel(l.code);
    ASSERT_EQ(panel.translations->language(), l.code);
    MenuView& view = *panel.view;

    QStringList labels;
    for (QLabel* label : view.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(l.systemOutput)) << labels.join(" | ").toStdString();
    EXPECT_TRUE(labels.contains(l.apps)) << labels.join(" | ").toStdString();
    EXPECT_TRUE(labels.contains(l.noticeEmpty)) << labels.join(" | ").toStdString();
    EXPECT_EQ(panel.control<QCheckBox>("keepOutput")->text(), l.keepOutput);
    EXPECT_EQ(panel.control<QCheckBox>("launchAtLogin")->text(), l.launchAtLogin);
    EXPECT_EQ(panel.control<QPushButton>("resetApps")->text(), l.resetApps);
    EXPECT_EQ(panel.control<QPushButton>("quit")->text(), l.quit);
    EXPECT_EQ(panel.control<DevicePicker>("devicePicker")->accessibleName(), l.systemOutput);

    auto* music = panel.control<DevicePicker>("outputPicker", kMusic);
    EXPECT_EQ(music->itemText(0), l.systemOutput);
    EXPECT_EQ(music->currentText(), l.disconnected);
    EXPECT_EQ(music->itemText(2), kLongName) << "device names are shown as they are";
    EXPECT_EQ(panel.control<QLabel>("percent", kCall)->text(), l.percent80);
    EXPECT_EQ(panel.control<SymbolButton>("mute", kPodcasts)->toolTip(), l.unmute);
    auto* channels = panel.control<SegmentedControl>("channels", kCall);
    EXPECT_EQ(channels->toolTip(), l.channelsTip);
    EXPECT_EQ(channels->segment(0)->text(), "L+R") << "the segments' labels are shown as they are";
    auto* volume = panel.control<QWidget>("volume", kMusic);
    EXPECT_EQ(volume->accessibleName(), l.volumeOfMusic);
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(panel.control<QWidget>("volume", kCall));
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->text(QAccessible::Value), l.percent80) << "read as the percentage reads";

    // Qt's own texts (the scroll bar's context menu, say) come in the same language.
    EXPECT_NE(QCoreApplication::translate("QScrollBar", "Scroll here"), "Scroll here");

    TrayMenu tray(panel.world.controller, {}, {});
    const std::vector<TrayMenuEntry> entries = tray.entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].label, l.open);
    EXPECT_EQ(entries[2].label, QString(l.systemOutput) + (l.code == std::string("fr") ? "\u00a0: " : ": ") + kLongName);
    EXPECT_EQ(entries[4].label, l.quit);

    // The layout holds: as tall as in English (nothing wrapped onto more lines), and no text cut that
    // is whole in English.
    EXPECT_EQ(view.fittingSize(), english);
    for (const QString& cut : cutTexts(view)) {
        EXPECT_TRUE(cutInEnglish.contains(places({cut}).first())) << "cut: " << cut.toStdString();
    }
    ASSERT_TRUE(view.grab().save(snapshotPath(QStringLiteral("panel-%1").arg(l.code))));
    music->showPopup();
    panel.world.settle();
    ASSERT_TRUE(music->view()->window()->grab().save(snapshotPath(QStringLiteral("panel-%1-open-list").arg(l.code))));
    music->hidePopup();
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslatedPanel, ::testing::Values(kGerman, kFrench),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.code); });

// The same clicks in English and in German store the same values: choices keep their tags and modes,
// never the texts they are shown with.
TEST(TranslatedPanel, StoredSettingsDoNotDependOnTheLanguage) {
    const auto clicks = [](const char* language) {
        Panel panel(language);
        const auto before = panel.world.store.values();
        auto* music = panel.control<DevicePicker>("outputPicker", kMusic);
        choose(music, music->count() - 1);  // the disconnected device again: its UID, not its label
        choose(panel.control<DevicePicker>("outputPicker", kCall), 0);  // "System output": no device
        QTest::mouseClick(panel.control<SegmentedControl>("channels", kPodcasts)->segment(2), Qt::LeftButton);
        QTest::mouseClick(panel.control<QCheckBox>("keepOutput"), Qt::LeftButton);
        choose(panel.control<DevicePicker>("devicePicker"), 0);
        panel.world.settle();
        EXPECT_NE(panel.world.store.values(), before) << "the clicks changed something";
        return panel.world.store.values();
    };
    const auto english = clicks(nullptr);
    EXPECT_EQ(clicks("de"), english);
    EXPECT_EQ(clicks("fr"), english);
}

}  // namespace
}  // namespace quavella::testing
