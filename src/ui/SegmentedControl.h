#pragma once
// A row of joined, mutually exclusive buttons; reports only choices made by the user.

#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

namespace quavella {

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    int selected() const { return group_.checkedId(); }
    // Shows the segment as selected without reporting a choice.
    void setSelected(int index);
    QAbstractButton* segment(int index) const { return group_.button(index); }

signals:
    void chosen(int index);

private:
    QButtonGroup group_;
};

}  // namespace quavella
