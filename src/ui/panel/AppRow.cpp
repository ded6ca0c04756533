/*
 * Shows one app's audio settings on two lines of controls and sends the user's changes to the
 * AudioController. The record lives in the controller: a user action goes through change() to
 * audio_->update(), and render() reads the record and sets the controls from it. Signals of the
 * mute button, slider and picker are blocked while render() sets them, so drawing is not taken for
 * a user's change. The icon, accessible names and picker entries are rebuilt only when their
 * source differs. setApp() just stores the app; it shows at the next render().
 */
#include "ui/panel/AppRow.h"

#include "ui/panel/DeviceNames.h"
#include "ui/panel/DevicePicker.h"
#include "ui/panel/ElidedLabel.h"
#include "ui/panel/Fonts.h"
#include "ui/panel/IconLoader.h"
#include "ui/panel/Segment.h"
#include "ui/panel/SegmentedControl.h"
#include "ui/panel/SymbolButton.h"
#include "ui/panel/Symbols.h"
#include "ui/panel/VolumeSlider.h"

#include "model/VolumePercent.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace quavella {

namespace {

constexpr int kIconSide = 20;
constexpr int kSymbolSide = 16;
constexpr int kPercentWidth = 40;

}  // namespace

// names is not owned and may be null, in which case a missing device is shown by its UID; if
// given, it must outlive the row. The closing render() uses the controls made here, so it has to
// stay last.
AppRow::AppRow(std::shared_ptr<AudioController> audio, AudioApp app, const DeviceNames* names, QWidget* parent)
    : QWidget(parent), audio_(std::move(audio)), app_(std::move(app)), names_(names) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    icon_ = new QLabel(this);
    icon_->setObjectName("icon");
    icon_->setFixedSize(kIconSide, kIconSide);
    icon_->setAlignment(Qt::AlignCenter);
    name_ = new ElidedLabel(this);
    name_->setObjectName("name");
    playing_ = new QLabel(this);
    playing_->setObjectName("playing");
    playing_->setFont(Fonts::caption());
    playing_->setProperty("symbol", "waveform");
    playing_->setAccessibleName(tr("Playing"));
    output_ = new DevicePicker(this);
    output_->setObjectName("outputPicker");
    output_->setFixedWidth(140);
    output_->setFocusPolicy(Qt::StrongFocus);
    top->addWidget(icon_);
    top->addWidget(name_);
    top->addWidget(playing_);
    top->addStretch(1);
    top->addWidget(output_);
    rows->addLayout(top);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    mute_ = new SymbolButton(QSize(kSymbolSide, kSymbolSide), this);
    mute_->setObjectName("mute");
    mute_->setCheckable(true);  // checked while muted: screen readers hear the state, the name stays
    // As wide as the icon above, and both lines use a spacing of 8, so the name and the slider
    // both start 28 pixels in.
    mute_->setFixedWidth(kIconSide);
    volume_ = new VolumeSlider(this);
    volume_->setObjectName("volume");
    volume_->setMinimumWidth(80);
    percent_ = new QLabel(this);
    percent_->setObjectName("percent");
    percent_->setFont(Fonts::caption());
    percent_->setFixedWidth(kPercentWidth);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    channels_ = new SegmentedControl({QStringLiteral("L+R"), QStringLiteral("L"), QStringLiteral("R")}, this);
    channels_->setObjectName("channels");
    channels_->setToolTip(tr("L+R: normal stereo. L or R: play this app in mono on only the left or right channel."));
    channels_->segment(0)->setAccessibleDescription(tr("Normal stereo"));
    channels_->segment(1)->setAccessibleDescription(tr("Mono on the left channel only"));
    channels_->segment(2)->setAccessibleDescription(tr("Mono on the right channel only"));
    bottom->addWidget(mute_);
    bottom->addWidget(volume_, 1);
    bottom->addWidget(percent_);
    bottom->addWidget(channels_);
    rows->addLayout(bottom);

    // The new state comes from the record, not from the button: a checkable button has already
    // flipped itself when clicked arrives, and render() later brings it in line with the record.
    connect(mute_, &SymbolButton::clicked, this, [this] { change([](AppSetting& s) { s.muted = !s.muted; }); });
    connect(volume_, &VolumeSlider::valueChanged, this, [this](int position) {
        const float volume = VolumeSlider::volume(position);
        change([volume](AppSetting& s) { s.volume = volume; });
    });
    // A knob let go shows the record again: a script may have changed it while the hand held the knob.
    connect(volume_, &VolumeSlider::sliderReleased, this, [this] { renderVolume(audio_->setting(app_.id)); });
    connect(output_, &DevicePicker::activated, this, [this](int index) {
        // The "System output" entry carries an empty tag, which is stored as no device at all
        // rather than as an empty UID.
        const std::string tag = output_->itemData(index).toString().toStdString();
        change([tag](AppSetting& s) { s.deviceUID = tag.empty() ? std::nullopt : std::optional<std::string>(tag); });
    });
    connect(channels_, &SegmentedControl::chosen, this, [this](int index) {
        // The segment labels must keep the order of kAllChannelModes, because the index is used
        // directly; at() throws if it is out of range. render() goes the other way with
        // rawValue(), so the raw values have to match the segment positions too.
        const ChannelMode mode = kAllChannelModes.at(static_cast<std::size_t>(index));
        change([mode](AppSetting& s) { s.channels = mode; });
    });

    render();
}

void AppRow::setApp(AudioApp app) { app_ = std::move(app); }

QWidget* AppRow::nameLabel() const { return name_; }

// Keyboard order, which is not the order on screen: the output picker sits on the upper line but
// comes after mute and volume, followed by the channel segments.
QList<QWidget*> AppRow::focusChain() const {
    QList<QWidget*> stops{mute_, volume_, output_};
    for (int i = 0; i < channels_->count(); ++i) stops.append(channels_->segment(i));
    return stops;
}

void AppRow::change(const AudioController::Mutation& mutation) { audio_->update(app_, mutation); }

QString AppRow::percentText(float volume) {
    const VolumePercent percent = VolumePercent::of(volume);
    // Volumes that are not finite or lie beyond the shown bound return their own texts here, so
    // the conversion to an integer below is reached only for Kind::number.
    switch (percent.kind) {
        case VolumePercent::Kind::notFinite: return QString(QChar(0x2014));  // "—": no number at all
        case VolumePercent::Kind::above: return tr(">%1%").arg(VolumePercent::kShownBound);
        case VolumePercent::Kind::below: return tr("<%1%").arg(-VolumePercent::kShownBound);
        case VolumePercent::Kind::number: break;
    }
    //: An app's volume as a percentage, for example "100%".
    return tr("%1%").arg(static_cast<long long>(percent.value));
}

void AppRow::render() {
    // One copy of the record serves the whole pass, so the controls agree with each other even if
    // the controller changes meanwhile.
    const AppSetting record = audio_->setting(app_.id);

    renderIcon();
    renderNames();
    playing_->setVisible(app_.isPlaying);
    renderOutputPicker(record);

    const char* symbol = record.muted ? "speaker.slash.fill" : "speaker.wave.2.fill";
    // Symbol and tooltip both depend only on record.muted, so comparing the symbol is enough to
    // decide on both.
    if (mute_->symbol() != QLatin1String(symbol)) {
        mute_->setSymbol(symbol);
        mute_->setToolTip(record.muted ? tr("Unmute") : tr("Mute"));
    }
    if (mute_->isChecked() != record.muted) {
        const QSignalBlocker blocker(mute_);
        mute_->setChecked(record.muted);
    }

    renderVolume(record);
    channels_->setSelected(rawValue(record.channels));
}

void AppRow::renderVolume(const AppSetting& record) {
    // While the user drags, the knob is theirs: every step already went through update.
    if (!volume_->isSliderDown()) {
        // setValue emits valueChanged, whose handler would write the volume back through change().
        // The position is an integer, so that value could differ slightly from the record and
        // alter it just by being shown.
        const QSignalBlocker blocker(volume_);
        volume_->setValue(VolumeSlider::position(record.volume));
    }
    // Runs during a drag as well: the text follows the record even while the knob is left alone.
    renderPercent(percentText(record.volume));
}

void AppRow::renderPercent(const QString& text) {
    percent_->setText(text);
    // A text wider than the frame (a hand-edited volume of thousands of percent) is drawn smaller, whole.
    QFont font = Fonts::caption();
    // Measuring starts from the full caption font each time, so a shorter text gets its normal
    // size back. At 10 points, a text 60 pixels wide is set to 10 * 39 / 60 = 6.5 points; aiming
    // at 39 leaves one pixel of the 40 spare. A font sized in pixels reports a point size of -1
    // and is left as it is.
    const qreal needed = QFontMetricsF(font).horizontalAdvance(text);
    if (needed > kPercentWidth && font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * (kPercentWidth - 1) / needed);
    }
    if (percent_->font() != font) percent_->setFont(font);
}

void AppRow::renderNames() {
    const QString name = QString::fromStdString(app_.name);
    name_->setText(name);
    // The visible label is set on each pass, but the translated names for screen readers only when
    // the app's name has changed.
    if (name == namedFor_) return;
    namedFor_ = name;
    setAccessibleName(name);
    //: Screen readers' names of a row's controls; %1 is the app's name.
    mute_->setAccessibleName(tr("Mute %1").arg(name));
    volume_->setAccessibleName(tr("%1 volume").arg(name));
    output_->setAccessibleName(tr("%1 output").arg(name));
    channels_->setAccessibleName(tr("%1 channels").arg(name));
}

void AppRow::changeEvent(QEvent* event) {
    // The symbols are drawn in colours taken from the palette: a new palette draws them again.
    if (event->type() == QEvent::PaletteChange && icon_) {
        // No screen has a ratio of 0, so this makes the early return in renderIcon() fail and
        // forces a redraw although the icon's source is the same.
        shownRatio_ = 0;
        renderIcon();
    }
    QWidget::changeEvent(event);
}

// Draws both the app's icon and the playing symbol, and skips the work while pixel ratio and icon
// source are those of the last drawing. Moving the window to a screen with another ratio therefore
// draws both again.
void AppRow::renderIcon() {
    const qreal ratio = devicePixelRatioF();
    const std::optional<std::string> source =
        app_.icon ? std::optional<std::string>(app_.icon->source) : std::nullopt;
    if (shownRatio_ == ratio && source == shownIconSource_) return;
    shownRatio_ = ratio;
    shownIconSource_ = source;

    const int playingSide = QFontMetrics(Fonts::caption()).height();
    playing_->setPixmap(
        Symbols::pixmap("waveform", QSize(playingSide, playingSide), Fonts::playingGreen(palette()), ratio));

    QPixmap pixmap = source ? IconLoader::pixmap(QString::fromStdString(*source), QSize(kIconSide, kIconSide), ratio)
                            : QPixmap();
    if (!pixmap.isNull()) {
        // Fill the square frame without distorting: scale to cover it, then keep the centre.
        const QSize frame = QSize(kIconSide, kIconSide) * ratio;
        // At ratio 2 the frame is 40 by 40 device pixels: a 60 by 30 image grows to 80 by 40, and
        // the copy starts at x = 20, y = 0, cutting 20 pixels off each side.
        pixmap = pixmap.scaled(frame, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        pixmap = pixmap.copy(QRect(QPoint((pixmap.width() - frame.width()) / 2, (pixmap.height() - frame.height()) / 2),
                                   frame));
        // Set only after the cropping, which counts in device pixels; the label then shows the
        // picture at 20 by 20 logical pixels.
        pixmap.setDevicePixelRatio(ratio);
        icon_->setPixmap(pixmap);
        icon_->setProperty("symbol", QString());
    } else {
        // Reached both when the app has no icon and when its source gave no picture, so the row
        // shows a symbol in either case.
        icon_->setPixmap(Symbols::pixmap("app", QSize(kSymbolSide, kSymbolSide), palette().color(QPalette::WindowText),
                                         ratio));
        icon_->setProperty("symbol", "app");
    }
}

// Builds the list the picker should have, compares it with the one it has, and then selects the
// entry of the record. If the record names "usb-1" and only "hdmi-0" is present, the entries are
// "System output", "hdmi-0" and "Disconnected device"; the last is tagged "usb-1" and selected, so
// the user's choice stays visible.
void AppRow::renderOutputPicker(const AppSetting& record) {
    // Holds exactly what is stored per item in the picker, so the defaulted comparison notices a
    // changed label, tag, tooltip or divider.
    struct Entry {
        QString label;
        QString tag;
        QString toolTip;  // empty: the label
        bool dividerBelow = false;
        bool operator==(const Entry&) const = default;
    };
    QList<Entry> entries;
    entries.append({tr("System output"), QString(), QString(), true});
    bool listed = false;
    for (const OutputDevice& device : audio_->devices()) {
        entries.append({QString::fromStdString(device.name), QString::fromStdString(device.uid), {}});
        if (record.deviceUID && device.uid == *record.deviceUID) listed = true;
    }
    if (record.deviceUID && !listed) {
        // Which device is missing: the name it was last listed with, or its UID when it never was.
        const std::optional<std::string> lastName = names_ ? names_->name(*record.deviceUID) : std::nullopt;
        const QString missing = QString::fromStdString(lastName.value_or(*record.deviceUID));
        entries.append({tr("Disconnected device"), QString::fromStdString(*record.deviceUID),
                        tr("%1 (not connected)").arg(missing)});
    }

    // Read back from the picker itself, so no second copy has to be kept in step. A role that was
    // not set reads as an empty string or false, the same as Entry's defaults.
    QList<Entry> current;
    for (int i = 0; i < output_->count(); ++i) {
        current.append({output_->itemText(i), output_->itemData(i).toString(),
                        output_->itemData(i, Qt::ToolTipRole).toString(),
                        output_->itemData(i, DevicePicker::kDividerBelowRole).toBool()});
    }

    // Stays in force to the end of the function, covering the refill as well as the selection,
    // which both move the current index.
    const QSignalBlocker blocker(output_);
    if (entries != current) {  // rebuilt only when it changed, so an open list stays as it is
        output_->clear();
        for (const Entry& entry : entries) {
            output_->addItem(entry.label, entry.tag);
            const int at = output_->count() - 1;
            if (!entry.toolTip.isEmpty()) output_->setItemData(at, entry.toolTip, Qt::ToolTipRole);
            if (entry.dividerBelow) output_->setItemData(at, true, DevicePicker::kDividerBelowRole);
        }
    }
    // Looked up by tag because two devices may share a name. Without a chosen device the empty tag
    // finds "System output"; the lookup has to follow the refill, since that changes the indexes.
    const int selected = output_->findData(record.deviceUID ? QString::fromStdString(*record.deviceUID) : QString());
    if (selected >= 0 && output_->currentIndex() != selected) output_->setCurrentIndex(selected);
}

}  // namespace quavella
