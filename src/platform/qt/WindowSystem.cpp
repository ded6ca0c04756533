/*
 * Answers from Qt's platform name and, on X11, from the xcb connection that Qt already holds. A
 * selection query builds one name per screen, looks up its atom and asks for the owner, waiting
 * for each reply.
 */
#include "platform/qt/WindowSystem.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace quavella::WindowSystem {

namespace {

// xcb allocates replies with malloc and leaves them to the caller, hence free as the deleter.
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

// Null off X11 and while no application object exists; Qt owns the connection, so it must not be
// closed here.
xcb_connection_t* x11Connection() {
    if (!isX11()) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

// The prefix also matches variants such as "wayland-egl".
bool isWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool isX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool x11ScreenSelectionOwned(const std::string& prefix) {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return false;
    const int screens = xcb_setup_roots_length(xcb_get_setup(connection));
    for (int screen = 0; screen < screens; ++screen) {
        // With two screens, the prefix "_NET_WM_CM_S" gives "_NET_WM_CM_S0" and then
        // "_NET_WM_CM_S1".
        const std::string name = prefix + std::to_string(screen);
        // The argument 1 means "only if it exists", so asking does not create the atom on the
        // server.
        const XcbReply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.c_str()), nullptr),
            &std::free);
        if (!atom || atom->atom == XCB_ATOM_NONE) continue;  // nobody ever claimed it
        const XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
            &std::free);
        if (owner && owner->owner != XCB_NONE) return true;
    }
    return false;
}

}  // namespace quavella::WindowSystem
