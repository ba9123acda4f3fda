/*
 * Asks the X server whether a window owns the tray selection of the default screen; each early
 * return leaves the answer at false.
 */
#include "XembedTray.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>
#include <xcb/xcb.h>

namespace XembedTray
{

Query::Query()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // The variable may carry options after the name, hence the prefix test; when it is unset,
    // DISPLAY decides.
    if (!platform.isEmpty() && !platform.startsWith("xcb")) return;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
    int screen = 0;
    m_connection = xcb_connect(nullptr, &screen);
    // xcb_connect() returns an object even when it fails, and the destructor has to release that
    // one too.
    if (xcb_connection_has_error(m_connection)) return;
    QByteArray name("_NET_SYSTEM_TRAY_S");
    name += QByteArray::number(screen);
    // Only if it exists: a server whose atom nobody made has no tray.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, atom->atom), nullptr);
        m_managerRunning = owner && owner->owner != XCB_WINDOW_NONE;
        // Replies belong to the caller, and free() accepts the null of a failed request.
        std::free(owner);
    }
    std::free(atom);
}

Query::~Query()
{
    if (m_connection) xcb_disconnect(m_connection);
}

} // namespace XembedTray
