#include "ui/panel/SegmentedControl.h"

#include "ui/panel/Segment.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QSignalBlocker>

namespace quavella {

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* segment = new Segment(labels[i], this);
        segments_.append(segment);
        layout->addWidget(segment);
        // Every choice counts, also of the segment already selected, like choosing a picker's current entry again.
        connect(segment, &Segment::clicked, this, [this, i] { emit chosen(i); });
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int SegmentedControl::selected() const {
    for (int i = 0; i < count(); ++i) {
        if (segments_[i]->isChecked()) return i;
    }
    return -1;
}

void SegmentedControl::setSelected(int index) {
    Segment* chosenSegment = segment(index);
    if (!chosenSegment) return;
    if (!chosenSegment->isChecked()) {
        const QSignalBlocker blocker(chosenSegment);
        chosenSegment->setChecked(true);
    }
    // Tab lands on the selected segment, unless the user is on one of them now.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) return;
    for (Segment* s : segments_) {
        const Qt::FocusPolicy policy = s == chosenSegment ? Qt::StrongFocus : Qt::ClickFocus;
        if (s->focusPolicy() != policy) s->setFocusPolicy(policy);
    }
}

}  // namespace quavella
