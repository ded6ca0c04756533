#pragma once
// A borderless button that shows one of our symbols in the palette's text colour, whatever the style
// or icon theme, with a hover shade and a focus frame of its own.

#include <QAbstractButton>
#include <QString>

namespace quavella {

class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(QSize symbolSize, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString symbol_;
    QSize symbolSize_;
    bool hovered_ = false;
};

}  // namespace quavella
