#pragma once
// Plain text that wraps onto as many lines as its width needs, breaking inside a word that is longer
// than a line (a path or device UID in an error message) instead of running past the edge. The text is
// plain (never markup); screen readers read it as a label.

#include <QLabel>
#include <QString>

class QTextLayout;

namespace quavella {

class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    // How many lines the text takes at this width.
    int lineCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out at the width; returns the height used.
    qreal layOut(QTextLayout& layout, int width) const;
};

}  // namespace quavella
