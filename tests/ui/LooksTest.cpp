// How the panel is drawn in light and dark palettes: contrast of the selected segment, the scroll bar's
// thumb and the error text, symbols in the palette's own text colour whatever the icon theme, the
// pop-up's frame. Contrast is the WCAG ratio of two colours (1 to 21).

#include "MenuFixture.h"
#include "Palettes.h"
#include "Snapshots.h"
#include "ui/panel/Contrast.h"
#include "ui/panel/DevicePicker.h"
#include "ui/panel/Fonts.h"
#include "ui/panel/Segment.h"
#include "ui/panel/SegmentedControl.h"
#include "ui/panel/SymbolButton.h"
#include "ui/panel/VolumeSlider.h"
#include "ui/shell/PopoverWindow.h"

#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <set>

namespace quavella::testing {
namespace {

TEST(ContrastTest, RatioOfKnownPairs) {
    EXPECT_NEAR(Contrast::ratio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(Contrast::ratio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(Contrast::ratio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(Contrast::ratio(QColor(219, 219, 219), QColor(251, 251, 251)), 1.34, 0.01);  // the old segments
    EXPECT_DOUBLE_EQ(Contrast::ratio(QColor(0x30, 0x8c, 0xc6), QColor(0x30, 0x8c, 0xc6)), 1.0);
}

TEST(ContrastTest, AtLeastMovesAwayFromTheBackgroundOnlyAsFarAsNeeded) {
    const struct {
        QColor colour;
        QColor background;
        double wanted;
        bool darker;
    } cases[] = {
        {QColor(0x30, 0x8c, 0xc6), QColor(239, 239, 239), 4.5, true},   // blue on light grey: darker
        {QColor(0x15, 0x53, 0x9e), QColor(0x35, 0x35, 0x35), 3.0, false},  // dark blue on dark grey: lighter
        {QColor(0, 0, 0x80), QColor(0x35, 0x35, 0x35), 3.0, false},
        {QColor(0xe0, 0x1b, 0x24), QColor(0x35, 0x35, 0x35), 4.5, false},
        {QColor(200, 200, 200), Qt::white, 3.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour.name().toStdString() + " on " + c.background.name().toStdString());
        ASSERT_LT(Contrast::ratio(c.colour, c.background), c.wanted);
        const QColor moved = Contrast::atLeast(c.colour, c.background, c.wanted);
        EXPECT_GE(Contrast::ratio(moved, c.background), c.wanted);
        EXPECT_LT(Contrast::ratio(moved, c.background), c.wanted + 0.5);  // not all the way to black or white
        EXPECT_EQ(Contrast::luminance(moved) < Contrast::luminance(c.colour), c.darker);
        if (c.colour.hslSaturation() > 0) {
            EXPECT_NEAR(moved.hslHueF(), c.colour.hslHueF(), 0.02);
        }
    }
    // Enough already: unchanged. Out of reach: as far as it goes.
    EXPECT_EQ(Contrast::atLeast(Qt::black, Qt::white, 4.5), QColor(Qt::black));
    EXPECT_EQ(Contrast::atLeast(QColor(128, 128, 128), QColor(140, 140, 140), 21.0).rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(Contrast::atLeast(QColor(100, 100, 100), QColor(90, 90, 90), 21.0).rgb(), QColor(Qt::white).rgb());
}

// The colour most unlike the background inside a rectangle of a picture, by contrast.
QColor strongest(const QImage& image, const QRect& area, const QColor& background) {
    QColor best = background;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (Contrast::ratio(c, background) > Contrast::ratio(best, background)) best = c;
        }
    }
    return best;
}

class PanelLooks : public MenuFixture {
protected:
    void show(const QPalette& palette) {
        view->setPalette(palette);
        world.settle();
    }
    QImage picture(QWidget* widget) const { return widget->grab().toImage(); }
    // A widget's rectangle in a picture of its ancestor, in the picture's pixels.
    static QRect inPicture(QWidget* widget, QWidget* ancestor, const QImage& image) {
        const QRect logical(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
        const qreal ratio = image.devicePixelRatio();
        return QRect((QPointF(logical.topLeft()) * ratio).toPoint(), (QSizeF(logical.size()) * ratio).toSize());
    }
};

TEST_F(PanelLooks, SelectedSegmentStandsOutFromItsNeighboursInEveryPalette) {
    start();
    world.set(kApp, [](AppSetting& s) { s.channels = ChannelMode::left; });  // the middle one
    world.settle();
    auto* channels = control<SegmentedControl>("channels");
    ASSERT_EQ(channels->selected(), 1);
    for (const auto& [name, palette] : Palettes::all()) {
        SCOPED_TRACE(name);
        show(palette);
        const QImage image = picture(channels);
        const qreal ratio = image.devicePixelRatio();
        // The fill of each segment, just inside its top-left corner (away from the frame and the label).
        const auto fill = [&](int i) {
            const QRect r = inPicture(channels->segment(i), channels, image);
            return image.pixelColor(r.left() + static_cast<int>(4 * ratio), r.top() + static_cast<int>(4 * ratio));
        };
        const QColor selected = fill(1);
        EXPECT_GE(Contrast::ratio(selected, fill(0)), Segment::kFillContrast) << selected.name().toStdString();
        EXPECT_GE(Contrast::ratio(selected, fill(2)), Segment::kFillContrast) << selected.name().toStdString();
        EXPECT_EQ(fill(0).rgb(), fill(2).rgb());  // the unselected ones alike

        // Its label reads on it.
        const QRect label = inPicture(channels->segment(1), channels, image).adjusted(4, 4, -4, -4);
        EXPECT_GE(Contrast::ratio(strongest(image, label, selected), selected), Segment::kTextContrast);
    }
}

TEST_F(PanelLooks, SymbolsAreOursInThePaletteTextColourWhateverTheIconTheme) {
    // A desktop theme with full-colour icons for the names a speaker and an app would have.
    QTemporaryDir themes;
    ASSERT_TRUE(themes.isValid());
    QDir(themes.path()).mkpath("colourful/scalable");
    QFile index(themes.filePath("colourful/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=colourful\nDirectories=scalable\n\n"
                "[scalable]\nSize=16\nType=Scalable\nMinSize=8\nMaxSize=512\n");
    index.close();
    for (const char* icon : {"audio-volume-high", "audio-volume-muted", "application-x-executable"}) {
        QFile svg(themes.filePath(QStringLiteral("colourful/scalable/%1.svg").arg(icon)));
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                  "<rect width='16' height='16' fill='#ff0000'/></svg>");
    }
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName("colourful");
    ASSERT_TRUE(QIcon::hasThemeIcon("audio-volume-high"));

    start();
    for (const auto& [name, palette] : Palettes::all()) {
        for (bool muted : {false, true}) {
            SCOPED_TRACE(name + (muted ? " muted" : ""));
            world.set(kApp, [muted](AppSetting& s) { s.muted = muted; });
            show(palette);
            const QColor text = palette.color(QPalette::WindowText);
            for (QWidget* widget : {static_cast<QWidget*>(control<SymbolButton>("mute")),
                                    static_cast<QWidget*>(control<QLabel>("icon"))}) {
                const QImage image = picture(widget);
                std::set<QRgb> colours;
                int inText = 0;
                for (int y = 0; y < image.height(); ++y) {
                    for (int x = 0; x < image.width(); ++x) {
                        const QColor c = image.pixelColor(x, y);
                        EXPECT_LT(c.red() - std::min(c.green(), c.blue()), 60) << "a coloured pixel at " << x << "," << y;
                        if (std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) +
                                std::abs(c.blue() - text.blue()) < 24) {
                            ++inText;
                        }
                    }
                }
                EXPECT_GT(inText, 12) << widget->objectName().toStdString();  // the glyph, in the text colour
            }
        }
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

TEST_F(PanelLooks, ScrollBarThumbAndErrorTextStandOutInEveryPalette) {
    for (int i = 0; i < 8; ++i) world.app(100 + i, "org.example.Extra" + std::to_string(i), "Extra");
    start();
    QScrollBar* bar = view->list()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisibleTo(view.get()));
    for (const auto& [name, palette] : Palettes::all()) {
        SCOPED_TRACE(name);
        show(palette);
        const QColor window = palette.color(QPalette::Window);
        const QImage image = picture(view.get());
        const QRect area = inPicture(bar, view.get(), image);
        // Down the middle of the bar: the track is the panel, the thumb is the colour most unlike it.
        const QRect middle(area.center().x(), area.top(), 1, area.height());
        const QColor thumb = strongest(image, middle, window);
        EXPECT_GE(Contrast::ratio(thumb, window), 3.0) << thumb.name().toStdString();
        EXPECT_EQ(image.pixelColor(area.center().x(), area.bottom()).rgb(), window.rgb());  // the track, at the end

        const QColor red = Fonts::errorRed(view->palette());
        EXPECT_GE(Contrast::ratio(red, window), 4.5);
        EXPECT_NEAR(red.hslHue(), Fonts::kErrorRed.hslHue(), 2);  // still the same red
    }
}

// The empty groove and the knob were about 1.2:1 against a dark panel; the filled groove is the highlight.
TEST_F(PanelLooks, SliderGrooveAndKnobStandOutInEveryPalette) {
    start();
    world.set(kApp, [](AppSetting& s) { s.volume = 0.75f; });  // the knob in the middle
    world.settle();
    auto* volume = control<VolumeSlider>("volume");
    const QRect handle = sliderHandle(volume);
    for (const auto& [name, palette] : Palettes::all()) {
        SCOPED_TRACE(name);
        show(palette);
        const QColor window = palette.color(QPalette::Window);
        const QImage image = picture(volume);
        const qreal ratio = image.devicePixelRatio();
        const auto at = [&](int x, int y) { return image.pixelColor(QPointF(QPointF(x, y) * ratio).toPoint()); };
        const int middle = handle.center().y();
        const QColor empty = at(handle.right() + (volume->width() - handle.right()) / 2, middle);
        const QColor filled = at(handle.left() / 2, middle);
        EXPECT_GE(Contrast::ratio(empty, window), 3.0) << empty.name().toStdString();
        EXPECT_GE(Contrast::ratio(filled, window), 3.0) << filled.name().toStdString();
        // The part up to the knob in the highlight's hue, the rest grey.
        EXPECT_NEAR(filled.hslHue(), palette.color(QPalette::Highlight).hslHue(), 3);
        EXPECT_GT(filled.hslSaturation(), empty.hslSaturation() + 60);
        // The knob's outline, above the groove.
        const QRect knob = inPicture(volume, volume, image).intersected(
            QRect((QPointF(handle.left(), handle.top()) * ratio).toPoint(),
                  (QSizeF(handle.width(), handle.height() / 2.0 - 3) * ratio).toSize()));
        const QColor edge = strongest(image, knob, window);
        EXPECT_GE(Contrast::ratio(edge, window), 3.0) << edge.name().toStdString();
    }
}

// "Disconnected device" is cut nowhere in the row's 140-point picker, at the default font and any scale.
TEST_F(PanelLooks, DisconnectedDeviceIsShownWhole) {
    start();
    world.set(kApp, [](AppSetting& s) { s.deviceUID = "dock"; });
    world.settle();
    auto* box = static_cast<DevicePicker*>(picker());
    ASSERT_EQ(box->width(), 140);
    ASSERT_EQ(box->font(), QApplication::font());
    EXPECT_EQ(box->displayedText(), "Disconnected device");
    EXPECT_LE(QFontMetricsF(box->font()).horizontalAdvance("Disconnected device"), box->textRect().width());
    for (const auto& [name, palette] : Palettes::all()) {
        show(palette);
        snapshot(*row(), QStringLiteral("row-disconnected-%1").arg(QString::fromStdString(name)));
    }
}

TEST(PopoverLooks, OnePixelFrameInTheMidColourAndRoundedCornersWhenComposited) {
    for (const auto& [name, palette] : Palettes::all()) {
        for (bool rounded : {false, true}) {
            SCOPED_TRACE(name + (rounded ? " rounded" : ""));
            PopoverWindow popover;
            popover.setPalette(palette);
            popover.setRoundedCorners(rounded);
            popover.resize(420, 200);
            const QImage image = popover.grab().toImage();
            const int r = static_cast<int>(image.devicePixelRatio());
            const QColor mid = palette.color(QPalette::Mid);
            const QColor window = palette.color(QPalette::Window);
            const int h = image.height();
            const int w = image.width();
            for (const QPoint edge : {QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, 0), QPoint(w / 2, h - 1)}) {
                EXPECT_EQ(image.pixelColor(edge).rgb(), mid.rgb()) << edge.x() << "," << edge.y();
            }
            EXPECT_EQ(image.pixelColor(r, h / 2).rgb(), window.rgb());  // one pixel wide
            EXPECT_EQ(image.pixelColor(w / 2, h / 2).rgb(), window.rgb());
            if (rounded) {
                EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);  // outside the curve: the desktop shows
                EXPECT_EQ(image.pixelColor(w - 1, h - 1).alpha(), 0);
            } else {
                EXPECT_EQ(image.pixelColor(0, 0).rgb(), mid.rgb());
            }
        }
    }
}

}  // namespace
}  // namespace quavella::testing
