#include "ui/panel/MenuView.h"

#include "ui/panel/Accessibility.h"
#include "ui/panel/AppRow.h"
#include "ui/panel/Contrast.h"
#include "ui/panel/DevicePicker.h"
#include "ui/panel/Fonts.h"
#include "ui/panel/PanelStyle.h"
#include "ui/panel/WheelScrollFilter.h"
#include "ui/panel/WrappingLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <qdrawutil.h>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace quavella {

namespace {

// Room for a divider: the line is drawn by the view itself (no widget a screen reader would announce).
// A box layout puts its spacing on one side of a spacer only: the other side's is part of it.
QSpacerItem* dividerSpace(int spacing) {
    return new QSpacerItem(0, MenuView::kDividerHeight + spacing, QSizePolicy::Minimum, QSizePolicy::Fixed);
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Fonts::headline());
    return label;
}

QLabel* notice(const QString& text, bool wraps, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Fonts::callout());
    label->setWordWrap(wraps);
    return label;
}

}  // namespace

MenuView::MenuView(std::shared_ptr<AudioController> audio, std::function<void()> quit, QWidget* parent)
    : QWidget(parent), audio_(std::move(audio)), quit_(std::move(quit)) {
    Accessibility::install();
    setFixedWidth(kWidth);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    root->setSpacing(12);

    auto* systemOutput = new QVBoxLayout;
    systemOutput->setSpacing(6);
    QLabel* systemHeading = heading(tr("System output"), this);
    systemOutput->addWidget(systemHeading);
    devicePicker_ = new DevicePicker(this);
    devicePicker_->setObjectName("devicePicker");
    devicePicker_->setAccessibleName(tr("System output"));
    systemHeading->setBuddy(devicePicker_);
    systemOutput->addWidget(devicePicker_);
    keepOutput_ = new QCheckBox(tr("Keep this output after login, wake and replugging"), this);
    keepOutput_->setObjectName("keepOutput");
    keepOutput_->setFont(Fonts::callout());
    systemOutput->addWidget(keepOutput_);
    root->addLayout(systemOutput);

    dividers_[0] = dividerSpace(root->spacing());
    root->addItem(dividers_[0]);

    auto* appList = new QVBoxLayout;
    appList->setSpacing(8);
    appList->addWidget(heading(tr("Apps"), this));
    appList_ = appList;  // the notice about an unsupported system joins it only where it can show
    emptyNotice_ = notice(tr("Play some audio and the app will show up here."), false, this);
    emptyNotice_->setObjectName("emptyNotice");
    appList->addWidget(emptyNotice_);
    list_ = new QScrollArea(this);
    list_->setObjectName("appList");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setFocusPolicy(Qt::NoFocus);  // its controls take focus, the list itself is no stop of its own
    auto* rowsHost = new QWidget(list_);
    rowsLayout_ = new QVBoxLayout(rowsHost);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(10);
    list_->setWidget(rowsHost);
    list_->setFixedHeight(0);
    wheelFilter_ = new WheelScrollFilter(list_);
    appList->addWidget(list_);
    root->addLayout(appList);

    error_ = new WrappingLabel(this);
    error_->setObjectName("error");
    error_->setFont(Fonts::caption());
    root->addWidget(error_);

    dividers_[1] = dividerSpace(root->spacing());
    root->addItem(dividers_[1]);

    auto* footer = new QHBoxLayout;
    launchAtLogin_ = new QCheckBox(tr("Launch at login"), this);
    launchAtLogin_->setObjectName("launchAtLogin");
    resetApps_ = new QPushButton(tr("Reset apps"), this);
    resetApps_->setObjectName("resetApps");
    quitButton_ = new QPushButton(tr("Quit"), this);
    quitButton_->setObjectName("quit");
    for (QWidget* w : std::initializer_list<QWidget*>{launchAtLogin_, resetApps_, quitButton_}) {
        w->setFont(Fonts::callout());
    }
    footer->addWidget(launchAtLogin_, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    footer->addWidget(resetApps_, 0, Qt::AlignVCenter);
    footer->addWidget(quitButton_, 0, Qt::AlignVCenter);
    root->addLayout(footer);

    // The panel's own focus frame on the style's controls (the pickers and the row's controls draw theirs).
    auto* style = new PanelStyle(this);
    for (QWidget* w : std::initializer_list<QWidget*>{keepOutput_, launchAtLogin_, resetApps_, quitButton_}) {
        w->setStyle(style);
    }

    applyColours();

    connect(devicePicker_, &QComboBox::activated, this, [this](int index) {
        audio_->selectSystemOutput(devicePicker_->itemData(index).toString().toStdString());
    });
    connect(keepOutput_, &QCheckBox::clicked, this, [this](bool on) { audio_->setKeepOutput(on); });
    connect(launchAtLogin_, &QCheckBox::clicked, this, [this](bool on) { audio_->setLaunchAtLogin(on); });
    connect(resetApps_, &QPushButton::clicked, this, [this] { audio_->resetApps(); });
    connect(quitButton_, &QPushButton::clicked, this, [this] {
        if (quit_) quit_();
    });

    // A control reached with the keyboard in a scrolled-away row is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { showFocused(now); });

    // Observers run before the change is made: only note that a re-read is due.
    QPointer<MenuView> self(this);
    observer_ = audio_->addObserver([self] {
        if (self) self->scheduleRender();
    });
    render();
}

MenuView::~MenuView() { audio_->removeObserver(observer_); }

int MenuView::listHeight(std::size_t apps) {
    return static_cast<int>(std::min<std::size_t>(kMaxListHeight, kHeightPerApp * apps));
}

QSize MenuView::fittingSize() {
    // Nested layouts keep their cached sizes until the next layout pass (and a panel that is not on
    // screen gets none): measure afresh, it is a handful of widgets.
    for (QLayout* nested : findChildren<QLayout*>()) nested->invalidate();
    layout()->invalidate();
    const int height = hasHeightForWidth() ? heightForWidth(kWidth) : sizeHint().height();
    return {kWidth, height};
}

void MenuView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColours();
    QWidget::changeEvent(event);
}

void MenuView::applyColours() {
    const QPalette colours = palette();
    const auto textIn = [](QWidget* label, const QColor& colour) {
        QPalette own = label->palette();
        if (own.color(QPalette::WindowText) == colour) return;
        own.setColor(QPalette::WindowText, colour);
        label->setPalette(own);
    };
    if (unsupportedNotice_) textIn(unsupportedNotice_, Fonts::secondary(colours));
    textIn(emptyNotice_, Fonts::secondary(colours));
    textIn(error_, Fonts::errorRed(colours));

    // The scroll bar's thumb stands out from the panel in any palette; the track is the panel itself.
    const QColor window = colours.color(QPalette::Window);
    const QColor thumb = Contrast::atLeast(colours.color(QPalette::Mid), window, 3.0);
    const QColor hovered = Contrast::atLeast(thumb, window, 4.5);
    const QString sheet =
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px;"
                       " margin: 1px 1px 1px 2px; }"
                       "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %2; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(thumb.name(), hovered.name());
    QScrollBar* bar = list_->verticalScrollBar();
    if (bar->styleSheet() != sheet) bar->setStyleSheet(sheet);
}

void MenuView::showFocused(QWidget* focused) {
    if (!focused || !list_->widget()->isAncestorOf(focused)) return;
    for (const auto& [id, row] : rows_) {
        if (row->isAncestorOf(focused)) {
            list_->ensureWidgetVisible(row, 0, 0);
            return;
        }
    }
}

AppRow* MenuView::row(const std::string& appID) const {
    auto it = rows_.find(appID);
    return it == rows_.end() ? nullptr : it->second;
}

void MenuView::scheduleRender() {
    if (renderPending_) return;
    renderPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            renderPending_ = false;
            render();
        },
        Qt::QueuedConnection);
}

void MenuView::render() {
    renderDevices();
    {
        const QSignalBlocker blocker(keepOutput_);
        keepOutput_->setChecked(audio_->keepOutput());
    }
    renderKeepToolTip();

    const bool supported = audio_->perAppSupported();
    if (!supported && !unsupportedNotice_) {
        unsupportedNotice_ = notice(tr("Per-app volume, routing and L/R need macOS 14.2 or later. "
                                       "On this Mac, Quavella manages the system output only."),
                                    true, this);
        unsupportedNotice_->setObjectName("unsupportedNotice");
        appList_->insertWidget(1, unsupportedNotice_);  // under the heading, above the other notice
        applyColours();
    }
    if (unsupportedNotice_) unsupportedNotice_->setVisible(!supported);
    emptyNotice_->setVisible(supported && audio_->apps().empty());
    renderRows();

    const auto& error = audio_->lastError();
    error_->setText(error ? QString::fromStdString(*error) : QString());
    error_->setVisible(error.has_value());

    {
        // Asked of the system at every rendering: another program may have changed it.
        const QSignalBlocker blocker(launchAtLogin_);
        launchAtLogin_->setChecked(audio_->launchAtLogin());
    }
    emit rendered();
}

int MenuView::dividerY(std::size_t index) const {
    // The middle of the gap between the divider's neighbours (items of hidden widgets take no room).
    QLayout* root = layout();
    const int at = root->indexOf(dividers_.at(index));
    int above = dividers_[index]->geometry().top();
    int below = dividers_[index]->geometry().bottom() + 1;
    for (int k = at - 1; k >= 0; --k) {
        if (!root->itemAt(k)->isEmpty()) {
            above = root->itemAt(k)->geometry().bottom() + 1;
            break;
        }
    }
    for (int k = at + 1; k < root->count(); ++k) {
        if (!root->itemAt(k)->isEmpty()) {
            below = root->itemAt(k)->geometry().top();
            break;
        }
    }
    return (above + below) / 2 - kDividerHeight / 2;
}

void MenuView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (std::size_t i = 0; i < dividers_.size(); ++i) {
        // As the style's sunken horizontal frame draws it: a shadow line over a light one, across the content.
        const int y = dividerY(i) + kDividerHeight / 2;
        qDrawShadeLine(&painter, QPoint(kPadding, y), QPoint(width() - kPadding, y), palette(), true, 1, 0);
    }
}

void MenuView::renderKeepToolTip() {
    // Which device is kept, and whether it is here now: with it missing the picker above shows another.
    QString tip;
    const auto& kept = audio_->preferredOutputUID();
    if (audio_->keepOutput() && kept) {
        const auto& devices = audio_->devices();
        const bool listed =
            std::any_of(devices.begin(), devices.end(), [&](const OutputDevice& d) { return d.uid == *kept; });
        const QString name = QString::fromStdString(names_.name(*kept).value_or(*kept));
        tip = listed ? tr("Kept output: %1").arg(name) : tr("Kept output: %1 (not connected)").arg(name);
    }
    if (keepOutput_->toolTip() != tip) keepOutput_->setToolTip(tip);
}

void MenuView::renderDevices() {
    const auto& devices = audio_->devices();
    names_.note(devices);
    bool same = devicePicker_->count() == static_cast<int>(devices.size());
    for (int i = 0; same && i < devicePicker_->count(); ++i) {
        same = devicePicker_->itemText(i).toStdString() == devices[i].name &&
               devicePicker_->itemData(i).toString().toStdString() == devices[i].uid;
    }
    const QSignalBlocker blocker(devicePicker_);
    if (!same) {
        devicePicker_->clear();
        for (const OutputDevice& device : devices) {
            devicePicker_->addItem(QString::fromStdString(device.name), QString::fromStdString(device.uid));
        }
    }
    const auto& current = audio_->defaultOutputUID();
    const int index = current ? devicePicker_->findData(QString::fromStdString(*current)) : -1;
    if (devicePicker_->currentIndex() != index) devicePicker_->setCurrentIndex(index);
}

void MenuView::renderRows() {
    const auto& apps = audio_->apps();
    QWidget* host = list_->widget();

    // Rows of apps that left the list go; the others are kept with their widgets, focus and drags.
    std::map<std::string, AppRow*> kept;
    for (const AudioApp& app : apps) {
        auto it = rows_.find(app.id);
        if (it != rows_.end()) {
            kept.emplace(app.id, it->second);
            rows_.erase(it);
        }
    }
    for (auto& [id, gone] : rows_) {
        rowsLayout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    rows_ = std::move(kept);

    for (std::size_t i = 0; i < apps.size(); ++i) {
        const AudioApp& app = apps[i];
        AppRow* row = this->row(app.id);
        if (!row) {
            row = new AppRow(audio_, app, &names_, host);
            for (QWidget* control : row->findChildren<QSlider*>()) wheelFilter_->watch(control);
            for (QWidget* control : row->findChildren<QComboBox*>()) wheelFilter_->watch(control);
            rows_.emplace(app.id, row);
        } else {
            row->setApp(app);
            row->render();
        }
        // Move it only when it is out of place, so that unchanged lists do not touch the layout.
        const int at = static_cast<int>(i);
        if (rowsLayout_->indexOf(row) != at) {
            rowsLayout_->removeWidget(row);
            // Rows shorter than their share of the list's height are spread over it, each centred in
            // an equal share, so no blank strip is left under the last one.
            rowsLayout_->insertWidget(at, row, 1, Qt::AlignVCenter);
            row->show();
        }
    }
    list_->setFixedHeight(listHeight(apps.size()));
    renderTabOrder();
}

void MenuView::renderTabOrder() {
    QList<QWidget*> stops{devicePicker_, keepOutput_};
    for (const AudioApp& app : audio_->apps()) stops.append(row(app.id)->focusChain());
    stops.append({launchAtLogin_, resetApps_, quitButton_});
    if (stops == focusChain_) return;
    focusChain_ = stops;
    for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

}  // namespace quavella
