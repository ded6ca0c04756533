#include "platform/qt/XEmbedTray.h"

#include "platform/qt/WindowSystem.h"

#include <QGuiApplication>

namespace quavella {

XEmbedTray::XEmbedTray(QObject* parent) : QObject(parent) {
    if (!WindowSystem::isX11()) return;
    // Qt's X11 platform reports a tray manager's MANAGER announcement and the end of its window with
    // this signal of its native interface (a QObject, declared only in Qt's platform headers), once it
    // tracks the tray: from the first tray icon shown on.
    auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
    if (native) connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SIGNAL(changed()));
}

bool XEmbedTray::present() { return WindowSystem::x11ScreenSelectionOwned("_NET_SYSTEM_TRAY_S"); }

}  // namespace quavella
