// A clipboard manager as small as the end-to-end tests need: it owns
// CLIPBOARD_MANAGER; asked to SAVE_TARGETS (a program about to exit), it takes
// the clipboard's text from its owner as UTF8_STRING, answers, then owns
// CLIPBOARD itself and serves that text. Prints "ready" once it owns
// CLIPBOARD_MANAGER and "saved N" after each save; runs until killed.
//
// Only text, and only at most one request at a time: what a test needs.

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Waits for the server's answer. The 0 makes the server create a name it does not know yet, so
// NONE comes back only when the request fails. Replies from xcb are allocated with malloc, hence
// the free.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Ends a selection request. The requestor matches the answer by the fields copied from its
// request, and reads `property` next, so the data must have been written there before this call;
// NONE tells it that the request is refused.
void notify(xcb_connection_t* c, const xcb_selection_request_event_t& request, xcb_atom_t property)
{
    xcb_selection_notify_event_t event{};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = request.time;
    event.requestor = request.requestor;
    event.selection = request.selection;
    event.target = request.target;
    event.property = property;
    // With an empty event mask the event goes to the client that created the requestor's window.
    // The flush matters because xcb buffers requests and the caller goes back to waiting.
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

} // namespace

int main()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("fake_clipboard_manager: no display\n", stderr);
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The window is never mapped: it exists to own the selections and to receive the converted
    // text as a property.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);

    const xcb_atom_t manager = atom(c, "CLIPBOARD_MANAGER");
    const xcb_atom_t save_targets = atom(c, "SAVE_TARGETS");
    const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t targets = atom(c, "TARGETS");
    const xcb_atom_t saved_property = atom(c, "QM_SAVED_CLIPBOARD");

    xcb_set_selection_owner(c, window, manager, XCB_CURRENT_TIME);
    // Taking a selection gives no reply, so the owner is read back. The round trip also means that
    // the server has handled the ownership before "ready" is printed.
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr), &std::free);
    if (!owner || owner->owner != window) {
        std::fputs("fake_clipboard_manager: another clipboard manager runs\n", stderr);
        return 1;
    }
    std::puts("ready");
    // Output to a pipe is buffered in blocks, so without the flush a test waiting for this line
    // would not see it.
    std::fflush(stdout);

    std::string text;
    bool owns_clipboard = false;
    // The wait returns null when the connection is lost, which ends the loop. Each event is ours
    // to free.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        // The top bit marks events sent by another client and is masked off to leave the plain
        // type.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            // Another client has taken the clipboard: the text is kept but no longer served, and
            // requests for it are refused from here on.
            if (reinterpret_cast<xcb_selection_clear_event_t*>(event)->selection == clipboard)
                owns_clipboard = false;
        } else if (type == XCB_SELECTION_REQUEST) {
            const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
            // Obsolete requestors name no property: the target then serves as one.
            const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
            if (request.selection == manager && request.target == save_targets) {
                // Asks the clipboard's owner to write its text into a property on our own window.
                // The result comes later as a SelectionNotify event.
                xcb_convert_selection(c, window, clipboard, utf8, saved_property, XCB_CURRENT_TIME);
                xcb_flush(c);
                // The owner answers while it waits for our notice.
                bool converted = false;
                // Other events can come before the answer, such as the PropertyNotify for the
                // owner's write. They are read and dropped here, which relies on requests coming
                // one at a time.
                while (xcb_generic_event_t* reply = xcb_wait_for_event(c)) {
                    const bool done = (reply->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
                    if (done)
                        converted = reinterpret_cast<xcb_selection_notify_event_t*>(reply)->property != XCB_ATOM_NONE;
                    std::free(reply);
                    if (done)
                        break;
                }
                if (converted) {
                    // The 1 deletes the property once it is read to its end. The length counts
                    // 4-byte units, so 1 << 20 allows 4 MiB.
                    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> value(
                        xcb_get_property_reply(
                            c, xcb_get_property(c, 1, window, saved_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                            nullptr),
                        &std::free);
                    // An owner that sends a large text in parts answers with type INCR instead;
                    // such a reply is not taken, and the earlier text and ownership stay as they
                    // were.
                    if (value && value->type == utf8) {
                        text.assign(static_cast<const char*>(xcb_get_property_value(value.get())),
                                    size_t(xcb_get_property_value_length(value.get())));
                        // Ownership follows the stored text, so there is already something to
                        // serve when the first request arrives.
                        xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
                        owns_clipboard = true;
                        // The number is in bytes of UTF-8, not characters: one "é" counts as 2.
                        std::printf("saved %zu\n", text.size());
                        std::fflush(stdout);
                    }
                }
                // A side-effect target: an empty property of type NULL says done.
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, atom(c, "NULL"), 32, 0,
                                    nullptr);
                // Sent even when nothing was saved, because the program that asked waits for this
                // notice before it exits.
                notify(c, request, property);
            } else if (request.selection == clipboard && owns_clipboard && request.target == targets) {
                // The count passed below is in items of the given format: two 32-bit atoms here,
                // but single bytes for the text in the next branch.
                const std::vector<xcb_atom_t> offered{targets, utf8};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                    uint32_t(offered.size()), offered.data());
                notify(c, request, property);
            } else if (request.selection == clipboard && owns_clipboard && request.target == utf8) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, utf8, 8,
                                    uint32_t(text.size()), text.data());
                notify(c, request, property);
            } else {
                // Refuses what is left: other targets, and clipboard requests while this program
                // does not own the clipboard.
                notify(c, request, XCB_ATOM_NONE);
            }
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}
