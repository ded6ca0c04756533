#pragma once
// The XEmbed system tray of an X11 desktop (the freedesktop system tray protocol, as trayer, the
// older panels and Xfce's notification area offer it): whether one runs now, and a signal when one
// appears or goes. Qt's own tray icon docks into it; this only tells whether it is there.

#include <QObject>

namespace quavella {

class XEmbedTray : public QObject {
    Q_OBJECT
public:
    explicit XEmbedTray(QObject* parent = nullptr);

    // A tray manager owns "_NET_SYSTEM_TRAY_S<n>" of some screen. Always false off X11.
    static bool present();

signals:
    // Qt's X11 platform saw a tray manager start or end; present() tells which.
    void changed();
};

}  // namespace quavella
