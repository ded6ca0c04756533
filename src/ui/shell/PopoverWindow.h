#pragma once
// The panel's window: a frameless pop-up under the tray icon that closes on an outside click, or a
// small normal window while no system tray exists. It hosts the MenuView and takes its size as a fixed
// size, so that tiling compositors float it at that size from its first frame. The pop-up draws a
// one-pixel frame in the palette's mid colour, with rounded corners where the window system composites
// (elsewhere the corners outside the curve would show black).
//
// On Wayland a pop-up needs a parent window, and a window cannot place itself: there the pop-up is a
// frameless dialog that the compositor places, and it closes on Escape and when it loses the focus,
// as the X11 pop-up does by itself.

#include "ui/panel/ScreenPlacement.h"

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

    // Gap kept to the screen's edges.
    static constexpr int kScreenMargin = ScreenPlacement::kMargin;

    // Shows the window under (or above) the anchor (the tray icon, or the point the tray gave), never
    // over it and kept a margin inside the available area of the screen that holds the anchor; with no
    // anchor, at the top right of the primary screen. Where the window system places windows itself,
    // it does. The window comes forward and takes the keyboard focus; the activation token, when the
    // shell gave one, is what lets it do so on Wayland.
    void showAt(const QRect& anchor, const QString& activationToken = {});
    // Shows a window that may be behind others, or on another workspace, and brings it forward.
    void bringForward(const QString& activationToken = {});
    // Where showAt puts a window of that size on a screen with that available area.
    static QPoint placement(QSize size, const QRect& anchor, const QRect& screenArea);
    // Whether this window closes itself when it loses the focus (a pop-up the window system does not
    // close on an outside click).
    bool closesOnFocusLoss() const;

    // Whether the window closed within the last few moments (the click on the tray icon that closed
    // the pop-up must not open it again).
    bool closedJustNow() const;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyFlags();
    // Moves the pop-up to its place beside the anchor it was last shown at.
    void place();
    void applyTranslucency();
    void takeActivationToken(const QString& token);

    QPointer<QWidget> content_;
    QRect anchor_;
    Mode mode_ = Mode::popup;
    bool rounded_ = false;
    QElapsedTimer hiddenAt_;
    bool swallowEscape_ = false;
};

}  // namespace quavella
