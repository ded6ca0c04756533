#pragma once
// A one-line label that truncates its text with an ellipsis when it gets less room than the text needs.
// The text is plain (never markup) and is also the tooltip; screen readers read it as a label.

#include <QLabel>
#include <QString>

namespace quavella {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    // The text as drawn at the current width.
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quavella
