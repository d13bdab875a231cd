/*
 * Wraps one xcb connection and one 1×1 input-only window that can act both as CLIPBOARD owner and
 * as requestor, so a test can stand in for a peer of the code under test. The constructor connects
 * and interns the atoms it needs. own() claims the selection, serve_incr_header() answers one
 * request, and request_type() converts and reads the type of the reply. Both answer paths go
 * through the private wait(), which discards every event except the one type it looks for, so
 * other events that arrive meanwhile are lost.
 */
#pragma once
// A bare xcb client for the X11 clipboard tests: an owner that answers nobody (or
// starts an INCR transfer and stops), and a requestor that looks at what it gets.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>

namespace quarnel::test {

class RawX11 {
public:
  // If connecting fails, construction stops here and leaves window_ and the atoms at XCB_NONE, so
  // callers should check ok() before anything else.
  RawX11() {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_) != 0) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    // The window asks only for property changes, the events an INCR exchange uses; selection
    // requests and notifies reach it without any mask.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The window is never mapped: it only needs to exist as an owner id and as the place where
    // converted properties are written.
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    clipboard_ = atom("CLIPBOARD");
    utf8_ = atom("UTF8_STRING");
    incr_ = atom("INCR");
    // RAW_TEST is the property on window_ where request_type asks the owner to put its answer.
    property_ = atom("RAW_TEST");
  }
  ~RawX11() { xcb_disconnect(conn_); }
  RawX11(const RawX11&) = delete;
  RawX11& operator=(const RawX11&) = delete;

  bool ok() const { return xcb_connection_has_error(conn_) == 0; }

  // This makes a round trip to the server, and a failed reply gives XCB_NONE; only_if_exists is 0,
  // so an unknown name is created.
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r != nullptr ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  }

  // Gives XCB_NONE both when nobody owns CLIPBOARD and when the reply fails.
  xcb_window_t owner() {
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, clipboard_), nullptr);
    const xcb_window_t w = r != nullptr ? r->owner : XCB_NONE;
    std::free(r);
    return w;
  }

  // Takes CLIPBOARD; requests that come in are never answered unless serve_incr_header
  // is called.
  bool own() {
    while (xcb_generic_event_t* stale = xcb_poll_for_event(conn_)) std::free(stale);
    // Setting the owner has no reply, so success is confirmed by reading the owner back, and that
    // round trip also flushes the request.
    xcb_set_selection_owner(conn_, window_, clipboard_, XCB_CURRENT_TIME);
    return owner() == window_;
  }

  // Answers the next request with an INCR header announcing `size` bytes, then nothing.
  bool serve_incr_header(std::uint32_t size, std::chrono::milliseconds timeout) {
    // Waits only for a SelectionRequest; any other event that arrives meanwhile is dropped.
    xcb_generic_event_t* e = wait(timeout, XCB_SELECTION_REQUEST);
    if (e == nullptr) return false;
    const auto* req = reinterpret_cast<xcb_selection_request_event_t*>(e);
    // Format 32 with one element: the INCR property holds the announced size as a single 32-bit
    // value.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, req->requestor, req->property, incr_, 32, 1, &size);
    // The SelectionNotify is built by hand from the request's fields; leaving property set, not
    // XCB_NONE, tells the requestor the answer is in that property.
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.requestor = req->requestor;
    n.selection = req->selection;
    n.target = req->target;
    n.property = req->property;
    n.time = req->time;
    // An event mask of 0 delivers the event to the client that created the requestor window. No
    // PropertyNotify handling follows, so a requestor that waits for the first chunk gets nothing.
    xcb_send_event(conn_, 0, req->requestor, 0, reinterpret_cast<const char*>(&n));
    xcb_flush(conn_);
    // The event is freed only here, because req points into it.
    std::free(e);
    return true;
  }

  // Asks for CLIPBOARD as UTF8_STRING and gives the type of the answer (INCR for a
  // transfer in chunks), leaving any INCR transfer unread.
  std::optional<xcb_atom_t> request_type(std::chrono::milliseconds timeout) {
    // Asks the owner to write the answer into property_ on our own window and then send a
    // SelectionNotify.
    xcb_convert_selection(conn_, window_, clipboard_, utf8_, property_, XCB_CURRENT_TIME);
    xcb_flush(conn_);
    xcb_generic_event_t* e = wait(timeout, XCB_SELECTION_NOTIFY);
    if (e == nullptr) return std::nullopt;
    // A property of XCB_NONE in the notify means the owner refused, which gives XCB_NONE;
    // std::nullopt is kept for no answer in time.
    const bool refused = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property == XCB_NONE;
    std::free(e);
    if (refused) return XCB_NONE;
    // A length of 0 with delete 0 reads only the type, so an INCR header is seen without consuming
    // the property or asking for a chunk.
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
    const xcb_atom_t type = r != nullptr ? r->type : XCB_NONE;
    std::free(r);
    return type;
  }

  xcb_atom_t incr() const { return incr_; }
  xcb_atom_t utf8() const { return utf8_; }

private:
  // Drains the queued events first, then polls the connection's descriptor for whatever time
  // remains, so the wait never blocks past the deadline. For example, with 200 ms left and nothing
  // queued, poll sleeps up to 200 ms, then the loop drains again and recomputes. The caller frees
  // the returned event.
  xcb_generic_event_t* wait(std::chrono::milliseconds timeout, std::uint8_t type) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
        // The top bit of response_type marks events sent with SendEvent; masking it lets a
        // hand-built SelectionNotify match too.
        if ((e->response_type & 0x7F) == type) return e;
        std::free(e);
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      // Also reached with a zero or negative timeout, after one drain of the queue.
      if (left <= 0) return nullptr;
      pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    }
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t window_ = XCB_NONE;
  xcb_atom_t clipboard_ = XCB_NONE;
  xcb_atom_t utf8_ = XCB_NONE;
  xcb_atom_t incr_ = XCB_NONE;
  xcb_atom_t property_ = XCB_NONE;
};

} // namespace quarnel::test
