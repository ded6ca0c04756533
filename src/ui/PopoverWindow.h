#pragma once
// The panel's window: a frameless pop-up under the tray icon that closes on an outside click, or a
// small normal window while no system tray exists. It hosts the MenuView and follows its size. The
// pop-up draws a one-pixel frame in the palette's mid colour, with rounded corners where the window
// system composites (elsewhere the corners outside the curve would show black).

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

namespace quavella {

class PopoverWindow : public QWidget {
    Q_OBJECT
public:
    enum class Mode { popup, window };

    explicit PopoverWindow(QWidget* parent = nullptr);

    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    Mode mode() const { return mode_; }
    void setMode(Mode mode);

    static constexpr qreal kCornerRadius = 8.0;
    bool roundedCorners() const { return rounded_; }
    // Takes effect at the next showing when the window is on screen now.
    void setRoundedCorners(bool rounded);

    // Takes the content's fitting size when it is not zero in either direction and differs from the
    // current size; returns whether the size changed.
    bool fitToContent(QSize fitting);

    // Shows the window under the anchor (the tray icon), or at the point when the anchor is empty,
    // kept inside that screen's available area; gives it keyboard focus.
    void showAnchored(const QRect& anchor, const QPoint& fallback);
    // Where showAnchored puts a window of that size.
    static QPoint placement(QSize size, const QRect& anchor, const QPoint& fallback, const QRect& screenArea);

    // Whether the window closed within the last few moments (the click on the tray icon that closed
    // the pop-up must not open it again).
    bool closedJustNow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyFlags();
    void applyTranslucency();

    QPointer<QWidget> content_;
    Mode mode_ = Mode::popup;
    bool rounded_ = false;
    QElapsedTimer hiddenAt_;
    bool swallowEscape_ = false;
};

}  // namespace quavella
