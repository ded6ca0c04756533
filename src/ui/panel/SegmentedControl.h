#pragma once
// A row of joined, mutually exclusive segments; reports only choices made by the user. One segment is a
// stop of the Tab key (the selected one, or the one last focused); the arrow keys move along the segments
// and choose as they go.

#include <QList>
#include <QStringList>
#include <QWidget>

namespace quavella {

class Segment;

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    int selected() const;
    // Shows the segment as selected without reporting a choice.
    void setSelected(int index);
    Segment* segment(int index) const { return segments_.value(index); }
    int count() const { return static_cast<int>(segments_.size()); }

signals:
    void chosen(int index);

private:
    QList<Segment*> segments_;
};

}  // namespace quavella
