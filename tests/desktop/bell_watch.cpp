// Watches the X display named by DISPLAY for the keyboard bell: prints
// "ready" once it listens, then "bell" for every XkbBellNotify event (a core
// Bell request from any client produces one). Ends with status 0 when the
// display goes away, 1 when it cannot listen.
#include <xcb/xcb.h>
// The XKB header names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdio>
#include <cstdlib>

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "bell_watch: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) return Fail("cannot connect to the display");

    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (xkb == nullptr || xkb->present == 0) return Fail("the display has no XKEYBOARD extension");

    xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
        nullptr);
    const bool supported = use != nullptr && use->supported != 0;
    std::free(use);
    if (!supported) return Fail("the display's XKEYBOARD version is not supported");

    const xcb_xkb_select_events_details_t details{};
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_xkb_select_events_aux_checked(
                        connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0,
                        XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0, 0, &details));
    if (error != nullptr) {
        std::free(error);
        return Fail("cannot select bell events");
    }
    std::printf("ready\n");
    std::fflush(stdout);

    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool isXkb = (event->response_type & 0x7f) == xkb->first_event;
        // Every XKB event carries its own kind in the second byte.
        if (isXkb && event->pad0 == XCB_XKB_BELL_NOTIFY) {
            std::printf("bell\n");
            std::fflush(stdout);
        }
        std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}
