/*
 * Shows one app's icon, name, playing mark, output device, mute state, volume and channel mode,
 * and lets the user edit its setting. User actions go through change() to the controller's update,
 * while render() reads the setting back from the controller and writes it into the widgets. The
 * slider's signals are blocked during that write, so a refresh isn't taken for an edit. setApp()
 * only swaps the app; the widgets follow at the next render().
 */
#include "ui/AppRow.h"

#include "ui/ElidedLabel.h"
#include "ui/Fonts.h"
#include "ui/SegmentedControl.h"
#include "ui/Symbols.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quavella {

namespace {

constexpr int kIconSide = 20;
constexpr int kSymbolSide = 16;

// An absolute path must name an existing file; other text is looked up as an icon theme name. A
// null result makes renderIcon() draw the placeholder symbol.
QIcon loadAppIcon(const std::string& source) {
    const QString s = QString::fromStdString(source);
    if (s.isEmpty()) return {};
    if (QFileInfo(s).isAbsolute()) return QFileInfo::exists(s) ? QIcon(s) : QIcon();
    return QIcon::fromTheme(s);
}

}  // namespace

AppRow::AppRow(std::shared_ptr<AudioController> audio, AudioApp app, QWidget* parent)
    : QWidget(parent), audio_(std::move(audio)), app_(std::move(app)) {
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
    const int playingSide = QFontMetrics(Fonts::caption()).height();
    playing_->setPixmap(Symbols::pixmap("waveform", QSize(playingSide, playingSide), Fonts::kPlayingGreen));
    playing_->setProperty("symbol", "waveform");
    output_ = new QComboBox(this);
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
    mute_ = new QToolButton(this);
    mute_->setObjectName("mute");
    mute_->setAutoRaise(true);
    mute_->setFixedWidth(kIconSide);
    mute_->setIconSize(QSize(kSymbolSide, kSymbolSide));
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setObjectName("volume");
    volume_->setRange(0, static_cast<int>(kMaxVolume * kSliderScale));
    // kSliderScale units make 100%, so a single step is one percent and a page step ten, provided
    // the scale divides by 100.
    volume_->setSingleStep(kSliderScale / 100);
    volume_->setPageStep(kSliderScale / 10);
    volume_->setMinimumWidth(80);
    volume_->setFocusPolicy(Qt::StrongFocus);
    percent_ = new QLabel(this);
    percent_->setObjectName("percent");
    percent_->setFont(Fonts::caption());
    percent_->setFixedWidth(40);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    channels_ = new SegmentedControl({QStringLiteral("L+R"), QStringLiteral("L"), QStringLiteral("R")}, this);
    channels_->setObjectName("channels");
    channels_->setToolTip(tr("L+R: normal stereo. L or R: play this app in mono on only the left or right channel."));
    bottom->addWidget(mute_);
    bottom->addWidget(volume_, 1);
    bottom->addWidget(percent_);
    bottom->addWidget(channels_);
    rows->addLayout(bottom);

    // Flips the value in the setting handed to the mutation, not one remembered from the last
    // render, so an outdated button can't write back an old state.
    connect(mute_, &QToolButton::clicked, this, [this] { change([](AppSetting& s) { s.muted = !s.muted; }); });
    connect(volume_, &QSlider::valueChanged, this, [this](int position) {
        const auto volume = static_cast<float>(static_cast<double>(position) / kSliderScale);
        change([volume](AppSetting& s) { s.volume = volume; });
    });
    // activated is emitted for a user's choice, not for setCurrentIndex. The empty tag of "System
    // output" is stored as nullopt.
    connect(output_, &QComboBox::activated, this, [this](int index) {
        const std::string tag = output_->itemData(index).toString().toStdString();
        change([tag](AppSetting& s) { s.deviceUID = tag.empty() ? std::nullopt : std::optional<std::string>(tag); });
    });
    connect(channels_, &SegmentedControl::chosen, this, [this](int index) {
        // The segment's position indexes kAllChannelModes, while render() selects by rawValue: the
        // order of the labels, the array and the raw values must agree. at() throws for an index
        // outside the array.
        const ChannelMode mode = kAllChannelModes.at(static_cast<std::size_t>(index));
        change([mode](AppSetting& s) { s.channels = mode; });
    });

    render();
}

void AppRow::setApp(AudioApp app) { app_ = std::move(app); }

void AppRow::change(const AudioController::Mutation& mutation) { audio_->update(app_, mutation); }

QString AppRow::percentText(float volume) {
    // For example 0.125 gives 12.5 and shows as 13%.
    const float rounded = std::round(volume * 100.0f);  // halves away from zero, in single precision
    // Guards the cast, which is undefined for values outside the 64-bit range. Written as a
    // negation so that NaN, which fails both comparisons, ends here too.
    if (!(rounded >= -0x1p63f && rounded < 0x1p63f)) return tr("--%");
    return tr("%1%").arg(static_cast<long long>(rounded));
}

int AppRow::sliderPosition(float volume) {
    // NaN would pass through clamp and has no defined lround result. Other values outside the
    // range, infinities included, land on an end of the slider; percentText() doesn't clamp, so
    // the label can show more than the knob.
    if (std::isnan(volume)) return 0;
    const double clamped = std::clamp(static_cast<double>(volume), 0.0, kMaxVolume);
    return static_cast<int>(std::lround(clamped * kSliderScale));
}

void AppRow::render() {
    const AppSetting record = audio_->setting(app_.id);

    renderIcon();
    name_->setText(QString::fromStdString(app_.name));
    playing_->setVisible(app_.isPlaying);
    renderOutputPicker(record);

    const char* symbol = record.muted ? "speaker.slash.fill" : "speaker.wave.2.fill";
    // The property remembers the symbol last drawn, so the icon and tooltip are replaced only when
    // the mute state differs; at first it is unset and matches neither symbol.
    if (mute_->property("symbol").toString() != QLatin1String(symbol)) {
        mute_->setIcon(Symbols::icon(symbol, palette().color(QPalette::ButtonText)));
        mute_->setProperty("symbol", symbol);
        mute_->setToolTip(record.muted ? tr("Unmute") : tr("Mute"));
    }

    // While the user drags, the knob is theirs: every step already went through update.
    if (!volume_->isSliderDown()) {
        // Unblocked, setValue would emit valueChanged and store the position, rounded to a slider
        // unit, as a new volume.
        const QSignalBlocker blocker(volume_);
        volume_->setValue(sliderPosition(record.volume));
    }
    percent_->setText(percentText(record.volume));
    channels_->setSelected(rawValue(record.channels));
}

void AppRow::renderIcon() {
    const std::optional<std::string> source =
        app_.icon ? std::optional<std::string>(app_.icon->source) : std::nullopt;
    // Without iconShown_, a first source of nullopt could equal the still unset shownIconSource_,
    // and the placeholder would not be drawn.
    if (iconShown_ && source == shownIconSource_) return;
    iconShown_ = true;
    shownIconSource_ = source;

    const QIcon image = source ? loadAppIcon(*source) : QIcon();
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = image.isNull() ? QPixmap() : image.pixmap(QSize(kIconSide, kIconSide), ratio);
    if (!pixmap.isNull()) {
        // Fill the square frame without distorting: scale to cover it, then keep the centre.
        const QSize frame = QSize(kIconSide, kIconSide) * ratio;
        pixmap = pixmap.scaled(frame, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // At ratio 1, a 20 by 10 image was scaled to 40 by 20, and the crop starts at x = 10.
        // Sizes here are device pixels: at ratio 2 the frame is 40 by 40, shown as 20 by 20 once
        // the ratio is set.
        pixmap = pixmap.copy(QRect(QPoint((pixmap.width() - frame.width()) / 2, (pixmap.height() - frame.height()) / 2),
                                   frame));
        pixmap.setDevicePixelRatio(ratio);
        icon_->setPixmap(pixmap);
        icon_->setProperty("symbol", QString());
    } else {
        icon_->setPixmap(Symbols::pixmap("app", QSize(kSymbolSide, kSymbolSide),
                                         palette().color(QPalette::WindowText)));
        icon_->setProperty("symbol", "app");
    }
}

void AppRow::renderOutputPicker(const AppSetting& record) {
    struct Entry {
        QString label;
        QString tag;
        bool divider = false;
        bool operator==(const Entry&) const = default;
    };
    QList<Entry> entries;
    entries.append({tr("System output"), QString()});
    entries.append({QString(), QString(), true});
    bool listed = false;
    for (const OutputDevice& device : audio_->devices()) {
        entries.append({QString::fromStdString(device.name), QString::fromStdString(device.uid)});
        if (record.deviceUID && device.uid == *record.deviceUID) listed = true;
    }
    // An absent device keeps an entry with its uid, so the picker still shows the stored choice
    // instead of seeming to have switched to another output.
    if (record.deviceUID && !listed) {
        entries.append({tr("Disconnected device"), QString::fromStdString(*record.deviceUID)});
    }

    // insertSeparator marks its item with this text under the accessible description role, which
    // tells it apart from "System output", whose tag is empty as well.
    const auto isDivider = [this](int i) {
        return output_->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
    };
    QList<Entry> current;
    for (int i = 0; i < output_->count(); ++i) {
        current.append({output_->itemText(i), output_->itemData(i).toString(), isDivider(i)});
    }

    const QSignalBlocker blocker(output_);
    if (entries != current) {  // rebuilt only when it changed, so an open list stays as it is
        output_->clear();
        for (const Entry& entry : entries) {
            if (entry.divider) output_->insertSeparator(output_->count());
            else output_->addItem(entry.label, entry.tag);
        }
    }
    // Runs even when the list was not rebuilt, since the setting may now name another listed
    // device. An empty tag finds "System output", and the first match wins if two entries share a
    // uid.
    const QString selected = record.deviceUID ? QString::fromStdString(*record.deviceUID) : QString();
    for (int i = 0; i < output_->count(); ++i) {
        if (!isDivider(i) && output_->itemData(i).toString() == selected) {
            if (output_->currentIndex() != i) output_->setCurrentIndex(i);
            break;
        }
    }
}

}  // namespace quavella
