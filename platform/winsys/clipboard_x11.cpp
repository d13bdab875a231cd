/*
 * Reads and serves the X11 CLIPBOARD selection over two xcb connections to the same display. The
 * reading connection belongs to the clipboard object alone and is used for read(), for learning
 * the server time and for fetching other owners' text, in one piece or in INCR chunks. The owning
 * connection lives in an OwnerState shared with a worker thread, which answers SelectionRequest
 * events from the offer, feeds INCR transfers chunk by chunk and forgets the offer when another
 * client takes the selection. write() publishes the offer under the state's mutex before claiming
 * ownership, and a generation count keeps both write() and the worker from dropping a newer offer.
 * Destruction sets the quit flag, wakes the worker with a client message and waits a bounded time
 * for it to leave its loop.
 */
#include "platform/winsys/clipboard_x11.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/winsys/clipboard_text.hpp"
#include "platform/winsys/clipboard_thread.hpp"

namespace quarnel::winsys {

namespace {

using Clock = std::chrono::steady_clock;

// Texts above this go out in INCR chunks of this size (less when the server's maximum
// request is smaller).
constexpr std::size_t incr_chunk_bytes = std::size_t{256} << 10;

// Server atoms, all XCB_NONE until intern_atoms fills them in one assignment; being server-wide,
// they serve both connections.
struct Atoms {
  xcb_atom_t clipboard = XCB_NONE;
  xcb_atom_t targets = XCB_NONE;
  xcb_atom_t utf8_string = XCB_NONE;
  xcb_atom_t text = XCB_NONE;
  xcb_atom_t incr = XCB_NONE;
  xcb_atom_t transfer = XCB_NONE;  // where read() asks owners to put the text
  xcb_atom_t timestamp = XCB_NONE; // touched by write() to learn the server time
  xcb_atom_t wake = XCB_NONE;      // the client message that stops the worker
};

// All eight InternAtom requests go out before any reply is read, so the lookups cost one round
// trip; on any failed reply `atoms` is left untouched and false is returned.
bool intern_atoms(xcb_connection_t* conn, Atoms& atoms) {
  constexpr std::array<const char*, 8> names = {"CLIPBOARD", "TARGETS", "UTF8_STRING", "TEXT", "INCR",
                                                "QUARNEL_CLIPBOARD", "QUARNEL_TIMESTAMP", "QUARNEL_WAKE"};
  std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The 0 is only_if_exists = false, so the server creates any name it does not yet know.
    cookies[i] = xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
  }
  std::array<xcb_atom_t, names.size()> values{};
  bool ok = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(conn, cookies[i], nullptr);
    // The loop still continues so that every remaining reply is collected and freed.
    if (reply == nullptr) {
      ok = false;
      continue;
    }
    values[i] = reply->atom;
    std::free(reply);
  }
  if (!ok) return false;
  // Positional: the order of `names` has to match the field order of Atoms.
  atoms = Atoms{values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]};
  return true;
}

// A connection with one small unmapped window that reports property changes.
struct Endpoint {
  xcb_connection_t* conn = nullptr;
  xcb_window_t window = XCB_NONE;
};

// xcb_connect returns a connection object even when it fails, so each failure path still
// disconnects it; the window is a 1x1 InputOnly child of the chosen screen's root.
std::optional<Endpoint> open_endpoint(const char* display_name) {
  int screen_number = 0;
  xcb_connection_t* conn = xcb_connect(display_name, &screen_number);
  if (xcb_connection_has_error(conn) != 0) {
    xcb_disconnect(conn);
    return std::nullopt;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  // Walks to the screen that xcb_connect chose; with a screen number of 1 and two roots it steps
  // once, and a number past the last root leaves rem at 0.
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(conn);
    return std::nullopt;
  }
  const xcb_window_t window = xcb_generate_id(conn);
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // The checked variant makes a failure come back through xcb_request_check instead of arriving
  // later as an error event.
  xcb_void_cookie_t cookie = xcb_create_window_checked(conn, XCB_COPY_FROM_PARENT, window, it.data->root, 0, 0, 1, 1, 0,
                                                       XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                                       XCB_CW_EVENT_MASK, &mask);
  if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
    std::free(error);
    xcb_disconnect(conn);
    return std::nullopt;
  }
  return Endpoint{conn, window};
}

// Serial-number comparison: X timestamps wrap after about 49 days.
bool not_before(xcb_timestamp_t a, xcb_timestamp_t b) { return static_cast<std::int32_t>(a - b) >= 0; }

// The text is shared so that answers and INCR transfers in flight keep their bytes after a later
// write() replaces the offer; `time` is the timestamp ownership was claimed with.
struct Offer {
  std::shared_ptr<const std::string> text;
  xcb_timestamp_t time = XCB_CURRENT_TIME;
};

// What the clipboard object and its detached worker share. The last one to let go closes
// the owning connection, so the worker never touches freed memory.
struct OwnerState {
  Endpoint owner;
  Atoms atoms;
  // Set once by connect_x11_clipboard from the server's maximum request size, before the worker
  // starts.
  std::size_t chunk_bytes = incr_chunk_bytes;
  // Checked by the worker at the top of every loop pass; stop_worker sets it before sending the
  // wake-up.
  std::atomic<bool> quit{false};

  std::mutex mutex;
  std::optional<Offer> offer; // guarded by mutex: what we offer on CLIPBOARD
  std::uint64_t generation = 0; // guarded by mutex: rises with every write()

  std::mutex done_mutex;
  std::condition_variable done_changed;
  bool done = false; // guarded by done_mutex: the worker has left its loop

  OwnerState() = default;
  OwnerState(const OwnerState&) = delete;
  OwnerState& operator=(const OwnerState&) = delete;
  // Runs in whichever holder, clipboard object or worker, releases the state last.
  ~OwnerState() {
    if (owner.conn != nullptr) xcb_disconnect(owner.conn);
  }
};

// One outgoing INCR transfer.
struct Transfer {
  xcb_window_t requestor = XCB_NONE;
  xcb_atom_t property = XCB_NONE;
  xcb_atom_t type = XCB_NONE;
  std::shared_ptr<const std::string> data;
  std::size_t offset = 0;
  Clock::time_point last_progress;
};

// The transfer list is touched only on the worker thread, so it needs no lock; everything shared
// goes through OwnerState.
class Worker {
public:
  explicit Worker(std::shared_ptr<OwnerState> state) : s_(std::move(state)), conn_(s_->owner.conn) {}

  // After every event, or every empty 50 ms poll while transfers are open, stalled transfers are
  // dropped and output is flushed, so answers leave without waiting for the next event.
  void run() {
    while (!s_->quit.load()) {
      xcb_generic_event_t* event = next_event();
      if (event == nullptr) {
        // A null from the poll path only means nothing arrived; the loop ends only when the
        // connection itself has failed.
        if (xcb_connection_has_error(conn_) != 0) break;
      } else {
        handle(event);
        std::free(event);
      }
      drop_stalled();
      xcb_flush(conn_);
    }
    {
      const std::lock_guard lock(s_->done_mutex);
      s_->done = true;
    }
    s_->done_changed.notify_all();
  }

private:
  // Blocks while nothing is in flight; with transfers open it wakes in time to drop
  // those that stall.
  xcb_generic_event_t* next_event() {
    // With nothing to time out the worker can block indefinitely; the wake-up message from
    // stop_worker or any request unblocks it.
    if (transfers_.empty()) return xcb_wait_for_event(conn_);
    if (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) return event;
    // Another thread may read our events into xcb's queue while we poll the socket,
    // so the wait is kept short.
    pollfd pfd{xcb_get_file_descriptor(conn_), POLLIN, 0};
    // The 50 ms bound means a stalled transfer is noticed at most about that late.
    poll(&pfd, 1, 50);
    return xcb_poll_for_event(conn_);
  }

  void handle(xcb_generic_event_t* event) {
    // Masking off the top bit also lets events delivered through SendEvent match their type.
    switch (event->response_type & 0x7F) {
    case XCB_SELECTION_REQUEST:
      answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
      break;
    case XCB_PROPERTY_NOTIFY:
      advance(*reinterpret_cast<xcb_property_notify_event_t*>(event));
      break;
    case XCB_SELECTION_CLEAR:
      cleared(*reinterpret_cast<xcb_selection_clear_event_t*>(event));
      break;
    default:
      break; // the wake-up message, errors of requestors that went away, and the rest
    }
  }

  // A request with property None comes from an obsolete requestor, so the reply goes into the
  // target's name instead. A SelectionNotify is always sent, with property None for a refusal, so
  // the requestor's wait ends either way.
  void answer(const xcb_selection_request_event_t& request) {
    const Atoms& a = s_->atoms;
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    std::optional<Offer> offer;
    if (request.selection == a.clipboard) {
      const std::lock_guard lock(s_->mutex);
      offer = s_->offer;
    }
    bool served = false;
    // Example: an offer claimed at time 1000 refuses a request stamped 900, which predates the
    // ownership; CurrentTime is always accepted.
    if (offer && (request.time == XCB_CURRENT_TIME || not_before(request.time, offer->time))) {
      if (request.target == a.targets) {
        const std::array<xcb_atom_t, 4> targets = {a.targets, a.utf8_string, a.text, XCB_ATOM_STRING};
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            targets.size(), targets.data());
        served = true;
      } else if (request.target == a.utf8_string || request.target == a.text || request.target == XCB_ATOM_STRING) {
        const bool latin1 = request.target == XCB_ATOM_STRING;
        // Only STRING gets a converted Latin-1 copy; UTF8_STRING and TEXT share the offer's bytes
        // without copying.
        auto data = latin1 ? std::make_shared<const std::string>(utf8_to_latin1(*offer->text)) : offer->text;
        send(request.requestor, property, latin1 ? xcb_atom_t{XCB_ATOM_STRING} : a.utf8_string, std::move(data));
        served = true;
      }
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = served ? property : XCB_NONE;
    // Sent with propagate off and an empty mask, so the event goes to the client that created the
    // requestor window.
    xcb_send_event(conn_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
  }

  // A new request on the same window and property replaces any transfer still running there. Texts
  // up to chunk_bytes go in one property, otherwise an INCR property announces the size and the
  // data follows chunk by chunk.
  void send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, std::shared_ptr<const std::string> data) {
    std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    if (data->size() <= s_->chunk_bytes) {
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                          static_cast<std::uint32_t>(data->size()), data->data());
      return;
    }
    // The requestor deletes the INCR property to ask for each chunk; we hear of it
    // through its property changes.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Sets this connection's own event mask on the requestor's window, leaving other clients'
    // masks alone.
    xcb_change_window_attributes(conn_, requestor, XCB_CW_EVENT_MASK, &mask);
    const auto size = static_cast<std::uint32_t>(data->size());
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, s_->atoms.incr, 32, 1, &size);
    // Offset 0: nothing is sent until the requestor's first delete of the INCR property.
    transfers_.push_back(Transfer{requestor, property, type, std::move(data), 0, Clock::now()});
  }

  // Each delete of a property under transfer sends the next chunk. Example: 600 KiB with 256 KiB
  // chunks goes out as 256, 256 and 88 KiB, then a 0-byte chunk on the fourth delete ends it.
  void advance(const xcb_property_notify_event_t& event) {
    if (event.state != XCB_PROPERTY_DELETE) return;
    const auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
      return t.requestor == event.window && t.property == event.atom;
    });
    if (it == transfers_.end()) return;
    Transfer& t = *it;
    const std::size_t n = std::min(s_->chunk_bytes, t.data->size() - t.offset);
    // The last chunk is followed by an empty one, which ends the transfer.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8,
                        static_cast<std::uint32_t>(n), t.data->data() + t.offset);
    if (n == 0) {
      finish(it);
      return;
    }
    t.offset += n;
    t.last_progress = Clock::now();
  }

  // Stops watching the requestor's property changes only when no other transfer to that window
  // still relies on them; erasing invalidates every iterator into transfers_.
  void finish(std::vector<Transfer>::iterator it) {
    const xcb_window_t requestor = it->requestor;
    transfers_.erase(it);
    const bool others = std::any_of(transfers_.begin(), transfers_.end(),
                                    [&](const Transfer& t) { return t.requestor == requestor; });
    if (!others) {
      const std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
      xcb_change_window_attributes(conn_, requestor, XCB_CW_EVENT_MASK, &mask);
    }
  }

  // A transfer counts as stalled when its requestor has not asked for a chunk within
  // clipboard_stall_timeout.
  void drop_stalled() {
    const auto now = Clock::now();
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      if (now - it->last_progress >= clipboard_stall_timeout) {
        finish(it);
        // Restarts from the front because finish invalidated the iterator; entries already kept
        // are only checked again.
        it = transfers_.begin();
      } else {
        ++it;
      }
    }
  }

  // The generation is taken before asking the server; if a write() lands in between, the counts
  // differ at the end and its newer offer survives.
  void cleared(const xcb_selection_clear_event_t& event) {
    if (event.selection != s_->atoms.clipboard) return;
    std::uint64_t generation = 0;
    {
      const std::lock_guard lock(s_->mutex);
      generation = s_->generation;
    }
    // A write() may have taken the selection back since this was sent.
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, s_->atoms.clipboard), nullptr);
    // Still ours means this clear predates a later write() that took the selection back.
    const bool ours = reply != nullptr && reply->owner == s_->owner.window;
    std::free(reply);
    if (ours) return;
    const std::lock_guard lock(s_->mutex);
    if (s_->generation == generation) s_->offer.reset();
  }

  std::shared_ptr<OwnerState> s_;
  xcb_connection_t* conn_;
  std::vector<Transfer> transfers_;
};

// xcb hands out events allocated with malloc, so they are released with free.
struct EventDeleter {
  void operator()(xcb_generic_event_t* e) const { std::free(e); }
};
using EventPtr = std::unique_ptr<xcb_generic_event_t, EventDeleter>;

// read() and write() run on the caller's thread over the reading connection; write() also claims
// ownership on the owning connection that the worker runs.
class X11Clipboard final : public base::Clipboard {
public:
  X11Clipboard(Endpoint reader, std::shared_ptr<OwnerState> owner)
      : reader_(reader), conn_(reader.conn), s_(std::move(owner)) {}

  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // The worker is stopped first; the reading connection closes here, while the owning one closes
  // with the last holder of the shared state.
  ~X11Clipboard() override {
    stop_worker(*s_);
    xcb_disconnect(conn_);
  }

  // quit is stored before the wake-up is sent, so the worker sees it once the client message ends
  // its wait. After two seconds the wait gives up and the worker keeps its own reference to the
  // state.
  static void stop_worker(OwnerState& s) {
    s.quit.store(true);
    xcb_client_message_event_t wake{};
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = s.owner.window;
    wake.type = s.atoms.wake;
    xcb_send_event(s.owner.conn, 0, s.owner.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
    xcb_flush(s.owner.conn);
    // Bounded: should the worker be stuck, it keeps the shared state alive on its own.
    std::unique_lock lock(s.done_mutex);
    s.done_changed.wait_for(lock, std::chrono::seconds(2), [&] { return s.done; });
  }

  // If this clipboard owns the selection, the text comes straight from the offer without a round
  // trip through the worker. Otherwise UTF8_STRING is asked first, and STRING only when the owner
  // refused it, not when it timed out.
  std::optional<std::string> read() override {
    const Atoms& a = s_->atoms;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, a.clipboard), nullptr);
    if (owner == nullptr) return std::nullopt;
    const xcb_window_t window = owner->owner;
    std::free(owner);
    if (window == XCB_NONE) return std::nullopt;
    if (window == s_->owner.window) {
      const std::lock_guard lock(s_->mutex);
      if (s_->offer) return *s_->offer->text;
      return std::nullopt;
    }
    while (xcb_generic_event_t* stale = xcb_poll_for_event(conn_)) std::free(stale);
    const Fetch utf8 = fetch(a.utf8_string);
    if (utf8.refused) return fetch(XCB_ATOM_STRING).text;
    return utf8.text;
  }

  // Without a server timestamp nothing changes. The offer is stored before ownership is claimed so
  // the worker can answer at once, and the ownership query afterwards both waits for the
  // SetSelectionOwner to be processed and shows whether a later claim by another client won.
  void write(std::string text) override {
    const std::optional<xcb_timestamp_t> time = server_time();
    if (!time) return;
    std::uint64_t generation = 0;
    {
      const std::lock_guard lock(s_->mutex);
      generation = ++s_->generation;
      s_->offer = Offer{std::make_shared<const std::string>(std::move(text)), *time};
    }
    xcb_connection_t* owner_conn = s_->owner.conn;
    xcb_set_selection_owner(owner_conn, s_->owner.window, s_->atoms.clipboard, *time);
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(owner_conn, xcb_get_selection_owner(owner_conn, s_->atoms.clipboard), nullptr);
    const bool ours = reply != nullptr && reply->owner == s_->owner.window;
    std::free(reply);
    if (!ours) {
      const std::lock_guard lock(s_->mutex);
      // An offer that a newer write() has already replaced is left alone.
      if (s_->generation == generation) s_->offer.reset();
    }
  }

private:
  // No text with refused false means a failure or timeout, which read() does not follow with a
  // STRING attempt.
  struct Fetch {
    std::optional<std::string> text;
    bool refused = false; // the owner has no text of the asked type
  };

  // The next event that `match` accepts, or none once `deadline` has passed.
  template <class Match> EventPtr wait_for(Clock::time_point deadline, Match match) {
    for (;;) {
      while (xcb_generic_event_t* raw = xcb_poll_for_event(conn_)) {
        EventPtr event(raw);
        if (match(*event)) return event;
      }
      if (xcb_connection_has_error(conn_) != 0) return nullptr;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return nullptr;
      pollfd pfd{xcb_get_file_descriptor(conn_), POLLIN, 0};
      poll(&pfd, 1, static_cast<int>(left));
    }
  }

  EventPtr wait_property(Clock::time_point deadline, xcb_atom_t atom, std::uint8_t state) {
    return wait_for(deadline, [&](const xcb_generic_event_t& e) {
      if ((e.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
      const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
      return p.window == reader_.window && p.atom == atom && p.state == state;
    });
  }

  // The server's current time, from the property change it reports to us.
  std::optional<xcb_timestamp_t> server_time() {
    xcb_change_property(conn_, XCB_PROP_MODE_APPEND, reader_.window, s_->atoms.timestamp, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(conn_);
    EventPtr event = wait_property(Clock::now() + clipboard_stall_timeout, s_->atoms.timestamp,
                                   XCB_PROPERTY_NEW_VALUE);
    if (!event) return std::nullopt;
    return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
  }

  struct Property {
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 0;
    std::string bytes;
    bool too_large = false;
  };

  // Asks for max_clipboard_bytes / 4 + 1 units; for a cap of 10 bytes that is 3 units, 12 bytes,
  // so an 11-byte property comes back whole yet over the cap. The server deletes on read only when
  // nothing is left after the returned part.
  std::optional<Property> get_property(bool remove) {
    // One 32-bit unit more than the cap tells an over-long property apart.
    const std::uint32_t units = static_cast<std::uint32_t>(max_clipboard_bytes / 4 + 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, remove ? 1 : 0, reader_.window, s_->atoms.transfer, XCB_GET_PROPERTY_TYPE_ANY, 0, units),
        nullptr);
    if (reply == nullptr) return std::nullopt;
    Property p;
    p.type = reply->type;
    p.format = reply->format;
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
    p.too_large = reply->bytes_after > 0 || length > max_clipboard_bytes;
    if (!p.too_large) p.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)), length);
    std::free(reply);
    return p;
  }

  // STRING is Latin-1 and gets converted to UTF-8; every other type goes through
  // sanitize_clipboard_text.
  std::string decode(xcb_atom_t type, const std::string& bytes) const {
    return type == XCB_ATOM_STRING ? latin1_to_utf8(bytes) : sanitize_clipboard_text(bytes);
  }

  // Each step has its own deadline: the SelectionNotify must come within clipboard_stall_timeout
  // of the start, and every INCR chunk within the stall timeout of the previous one and before
  // clipboard_transfer_limit overall. The transfer property is cleared first so a leftover value
  // cannot pass for this answer.
  Fetch fetch(xcb_atom_t target) {
    const Atoms& a = s_->atoms;
    const auto start = Clock::now();
    const auto limit = start + clipboard_transfer_limit;
    xcb_delete_property(conn_, reader_.window, a.transfer);
    xcb_convert_selection(conn_, reader_.window, a.clipboard, target, a.transfer, XCB_CURRENT_TIME);
    xcb_flush(conn_);
    EventPtr notify = wait_for(start + clipboard_stall_timeout, [&](const xcb_generic_event_t& e) {
      if ((e.response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
      const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
      return n.requestor == reader_.window && n.selection == a.clipboard;
    });
    if (!notify) return {};
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(notify.get())->property == XCB_NONE) {
      return {std::nullopt, true};
    }
    // Read without deleting, since for INCR the delete is what asks for the first chunk.
    std::optional<Property> first = get_property(false);
    if (!first || first->too_large) {
      xcb_delete_property(conn_, reader_.window, a.transfer);
      return {};
    }
    if (first->type != a.incr) {
      xcb_delete_property(conn_, reader_.window, a.transfer);
      // Text has to come in 8-bit units; any other format gives no text.
      if (first->format != 8) return {};
      return {decode(first->type, first->bytes), false};
    }
    // Deleting the INCR property asks for the first chunk; every chunk we take with
    // delete asks for the next, and an empty one ends it.
    xcb_delete_property(conn_, reader_.window, a.transfer);
    xcb_flush(conn_);
    std::string data;
    xcb_atom_t type = XCB_NONE;
    for (;;) {
      // Whichever is sooner: a transfer that keeps making progress still stops at the overall
      // limit.
      const auto deadline = std::min(limit, Clock::now() + clipboard_stall_timeout);
      if (!wait_property(deadline, a.transfer, XCB_PROPERTY_NEW_VALUE)) return {};
      std::optional<Property> chunk = get_property(true);
      xcb_flush(conn_);
      // Only the closing empty chunk may have a format other than 8.
      if (!chunk || chunk->too_large || (chunk->format != 8 && !chunk->bytes.empty())) return {};
      if (chunk->bytes.empty()) break;
      if (data.size() + chunk->bytes.size() > max_clipboard_bytes) return {};
      // The type of the first chunk decides how the whole text is decoded.
      if (type == XCB_NONE) type = chunk->type;
      data += chunk->bytes;
    }
    return {decode(type, data), false};
  }

  Endpoint reader_;
  xcb_connection_t* conn_; // the reading connection; only this object uses it
  std::shared_ptr<OwnerState> s_;
};

} // namespace

// Opens the reading and the owning connection, interns the atoms and sizes the INCR chunks before
// starting the worker. Each failure path disconnects the reading connection; from the handover to
// the state on, the owning one is closed by the state.
std::unique_ptr<base::Clipboard> connect_x11_clipboard(const char* display_name) {
  std::optional<Endpoint> reader = open_endpoint(display_name);
  if (!reader) return nullptr;
  std::optional<Endpoint> owner = open_endpoint(display_name);
  if (!owner) {
    xcb_disconnect(reader->conn);
    return nullptr;
  }
  auto state = std::make_shared<OwnerState>();
  state->owner = *owner; // from here on the state closes it
  if (!intern_atoms(reader->conn, state->atoms)) {
    xcb_disconnect(reader->conn);
    return nullptr;
  }
  // The maximum request length is counted in 4-byte units, and with BIG-REQUESTS it can be far
  // larger. Example: 65535 units give 262140 bytes, minus 64 is 262076, just below the 262144-byte
  // default chunk, so chunks shrink to 262076.
  const std::size_t max_request = std::size_t{xcb_get_maximum_request_length(owner->conn)} * 4;
  // A ChangeProperty request carries 24 bytes of its own.
  state->chunk_bytes = std::min(incr_chunk_bytes, max_request > 1024 ? max_request - 64 : std::size_t{512});

  // The thread's function holds its own copy of the shared state, which is what keeps it alive
  // should stop_worker stop waiting.
  if (!start_clipboard_thread([state] { Worker(state).run(); }, nullptr, true)) {
    xcb_disconnect(reader->conn);
    return nullptr; // the state closes the owning connection
  }
  return std::make_unique<X11Clipboard>(*reader, std::move(state));
}

} // namespace quarnel::winsys
