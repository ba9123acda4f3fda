#include "XembedTray.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>
#include <xcb/xcb.h>

namespace XembedTray
{

bool managerRunning()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb")) return false;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return false;
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    bool owned = false;
    if (!xcb_connection_has_error(connection)) {
        QByteArray name("_NET_SYSTEM_TRAY_S");
        name += QByteArray::number(screen);
        // Only if it exists: a server whose atom nobody made has no tray.
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t *owner =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

} // namespace XembedTray
