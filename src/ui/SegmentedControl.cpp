/*
 * Builds one checkable button per label and uses the label's index as its id in an exclusive
 * group, so a click's id goes out unchanged as the chosen index.
 */
#include "ui/SegmentedControl.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

namespace quavella {

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_.setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(labels[i]);
        button->setCheckable(true);
        // Reached by Tab only: a mouse click does not take the keyboard focus.
        button->setFocusPolicy(Qt::TabFocus);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumWidth(26);
        group_.addButton(button, i);
        layout->addWidget(button);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Every choice counts, also of the segment already selected, like choosing a picker's current entry again.
    connect(&group_, &QButtonGroup::idClicked, this, &SegmentedControl::chosen);
}

void SegmentedControl::setSelected(int index) {
    QAbstractButton* button = group_.button(index);
    // An index without a segment is ignored and leaves the selection as it was.
    if (!button || button->isChecked()) return;
    // Silences the toggled signals; the group still unchecks the previous segment, which Qt does
    // by a direct call.
    const QSignalBlocker blockGroup(&group_);
    const QSignalBlocker blockButton(button);
    button->setChecked(true);
}

}  // namespace quavella
