#include "platform/winsys/clipboard_wayland.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/winsys/clipboard_text.hpp"
#include "platform/winsys/clipboard_thread.hpp"

namespace quarnel::winsys {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<const char*, 4> offered_types = {"text/plain;charset=utf-8", "UTF8_STRING", "TEXT",
                                                      "text/plain"};
// In order of preference: the ones that name UTF-8 first.
constexpr std::array<const char*, 4> accepted_types = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                                       "TEXT"};

// A reply that never comes (it always does, within the worker's own bounds) frees the
// caller after this.
constexpr auto reply_timeout = std::chrono::seconds(30);
constexpr std::size_t write_chunk_bytes = std::size_t{64} << 10;

struct Request {
  enum class Kind { Read, Write, Stop };
  Kind kind = Kind::Read;
  std::string text;     // Write: what to offer
  std::uint64_t id = 0; // Read: matched by the reply
};

// What the clipboard object and its worker share.
struct Channel {
  int wake_fd = -1; // eventfd: a request is queued

  std::mutex mutex;
  std::condition_variable replied;
  std::deque<Request> requests;     // guarded by mutex
  std::uint64_t reply_id = 0;       // guarded by mutex: the read that `reply` answers
  std::optional<std::string> reply; // guarded by mutex

  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() {
    if (wake_fd >= 0) close(wake_fd);
  }

  void push(Request request) {
    {
      const std::lock_guard lock(mutex);
      requests.push_back(std::move(request));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
  }
};

struct OfferState {
  wl_data_offer* offer = nullptr;
  std::vector<std::string> types;
};

// One reader being fed our text.
struct Outgoing {
  int fd = -1;
  std::shared_ptr<const std::string> data;
  std::size_t offset = 0;
  Clock::time_point last_progress;
};

// The other program's text on its way in.
struct Incoming {
  int fd = -1;
  std::uint64_t id = 0;
  std::string data;
  Clock::time_point started;
  Clock::time_point last_progress;
};

class Worker {
public:
  explicit Worker(wl_display* display) : display_(display) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { tear_down(); }

  wl_display* display() const { return display_; }

  // Binds the seat and the data device manager on a queue of our own and makes our data
  // device; false when the compositor offers neither or the connection fails.
  bool attach() {
    queue_ = wl_display_create_queue(display_);
    if (queue_ == nullptr) return false;
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    if (wrapper == nullptr) return false;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
    registry_ = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    if (registry_ == nullptr) return false;
    wl_registry_add_listener(registry_, &registry_listener, this);
    if (wl_display_roundtrip_queue(display_, queue_) < 0 || seat_ == nullptr || manager_ == nullptr) return false;
    device_ = wl_data_device_manager_get_data_device(manager_, seat_);
    if (device_ == nullptr) return false;
    wl_data_device_add_listener(device_, &device_listener, this);
    return true;
  }

  // Ready for requests from `channel` once the seat's keyboard, whose events carry the
  // serials that a new selection needs, is bound.
  bool adopt(std::shared_ptr<Channel> channel) {
    channel_ = std::move(channel);
    return wl_display_roundtrip_queue(display_, queue_) >= 0 && keyboard_ != nullptr;
  }

  void run() {
    // A reader that goes away mid-transfer must not end the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    while (!stopping_) {
      while (incoming_.fd < 0 && !stopping_ && take_request()) {
      }
      if (stopping_) break;
      wait_and_dispatch();
      check_deadlines();
    }
    end_read();
  }

private:
  // --- requests ---

  // Carries out the next request; false when none is queued.
  bool take_request() {
    Request request;
    {
      const std::lock_guard lock(channel_->mutex);
      if (channel_->requests.empty()) return false;
      request = std::move(channel_->requests.front());
      channel_->requests.pop_front();
    }
    if (request.kind == Request::Kind::Stop) {
      stopping_ = true;
      return true;
    }
    // Brings the selection and the latest input serial up to date.
    const bool connected = wl_display_get_error(display_) == 0 && wl_display_roundtrip_queue(display_, queue_) >= 0;
    if (request.kind == Request::Kind::Write) {
      if (connected) take_selection(std::move(request.text));
      return true;
    }
    if (text_ != nullptr) {
      reply(request.id, *text_); // the selection is still ours
    } else if (!connected || !begin_read(request.id)) {
      reply(request.id, std::nullopt);
    }
    return true;
  }

  void reply(std::uint64_t id, std::optional<std::string> text) {
    {
      const std::lock_guard lock(channel_->mutex);
      channel_->reply_id = id;
      channel_->reply = std::move(text);
    }
    channel_->replied.notify_all();
  }

  // Asks the selection's owner for its text; false when there is no text to ask for.
  bool begin_read(std::uint64_t id) {
    const char* type = selection_ != nullptr ? text_type(*selection_) : nullptr;
    if (type == nullptr) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    wl_data_offer_receive(selection_->offer, type, fds[1]);
    close(fds[1]); // the library sent a copy; the owner holds the only writing end now
    wl_display_flush(display_);
    const auto now = Clock::now();
    incoming_ = Incoming{fds[0], id, {}, now, now};
    return true;
  }

  // Abandons the read in progress, if any: it gets no text.
  void end_read() {
    if (incoming_.fd < 0) return;
    close(incoming_.fd);
    reply(incoming_.id, std::nullopt);
    incoming_ = Incoming{};
  }

  static const char* text_type(const OfferState& offer) {
    for (const char* type : accepted_types)
      if (std::find(offer.types.begin(), offer.types.end(), type) != offer.types.end()) return type;
    return nullptr;
  }

  // --- reading another program's text ---

  void read_incoming() {
    char buffer[write_chunk_bytes];
    for (;;) {
      const ssize_t n = ::read(incoming_.fd, buffer, sizeof buffer);
      if (n > 0) {
        if (incoming_.data.size() + static_cast<std::size_t>(n) > max_clipboard_bytes) {
          end_read(); // a cut text would look complete
          return;
        }
        incoming_.data.append(buffer, static_cast<std::size_t>(n));
        incoming_.last_progress = Clock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n < 0) {
        end_read();
        return;
      }
      break; // the sender closed its end: the text is complete
    }
    close(incoming_.fd);
    reply(incoming_.id, sanitize_clipboard_text(incoming_.data));
    incoming_ = Incoming{};
  }

  // --- offering our text ---

  void take_selection(std::string text) {
    wl_data_source* source = wl_data_device_manager_create_data_source(manager_);
    if (source == nullptr) return;
    for (const char* type : offered_types) wl_data_source_offer(source, type);
    wl_data_source_add_listener(source, &source_listener, this);
    wl_data_device_set_selection(device_, source, serial_);
    wl_display_flush(display_);
    // The source it replaces is cancelled by the compositor, and destroyed then.
    source_ = source;
    text_ = std::make_shared<const std::string>(std::move(text));
  }

  void send(wl_data_source* source, const char* type, int fd) {
    const bool ours = source == source_ && text_ != nullptr &&
                      std::any_of(offered_types.begin(), offered_types.end(),
                                  [&](const char* t) { return std::strcmp(t, type) == 0; });
    if (!ours || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
      close(fd);
      return;
    }
    outgoing_.push_back(Outgoing{fd, text_, 0, Clock::now()});
  }

  void cancelled(wl_data_source* source) {
    if (source == source_) {
      source_ = nullptr;
      text_.reset();
    }
    wl_data_source_destroy(source);
  }

  // Writes what the reader takes without waiting; false once the transfer is over.
  static bool feed(Outgoing& out) {
    while (out.offset < out.data->size()) {
      const std::size_t n = std::min(write_chunk_bytes, out.data->size() - out.offset);
      const ssize_t written = ::write(out.fd, out.data->data() + out.offset, n);
      if (written > 0) {
        out.offset += static_cast<std::size_t>(written);
        out.last_progress = Clock::now();
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno == EAGAIN) return true;
      if (written < 0 && errno == EPIPE) consume_pipe_signal();
      return false;
    }
    return false;
  }

  static void consume_pipe_signal() {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    const timespec zero{0, 0};
    sigtimedwait(&pipe_signal, nullptr, &zero);
  }

  // --- the loop ---

  void wait_and_dispatch() {
    std::vector<pollfd> fds;
    fds.push_back({channel_->wake_fd, POLLIN, 0});
    // The read protocol lets the window layer read the same connection meanwhile: what
    // either of us reads for the other's queue stays queued there.
    bool wayland = wl_display_get_error(display_) == 0;
    if (wayland) {
      while (wl_display_prepare_read_queue(display_, queue_) != 0) {
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
          wayland = false;
          break;
        }
      }
    }
    if (wayland) {
      wl_display_flush(display_);
      fds.push_back({wl_display_get_fd(display_), POLLIN, 0});
    }
    const std::size_t first_transfer = fds.size();
    if (incoming_.fd >= 0) fds.push_back({incoming_.fd, POLLIN, 0});
    for (const Outgoing& out : outgoing_) fds.push_back({out.fd, POLLOUT, 0});

    int ready = poll(fds.data(), fds.size(), timeout_ms());
    if (ready < 0 && errno != EINTR) ready = 0;

    if (wayland) {
      if (ready > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0)
        wl_display_read_events(display_);
      else
        wl_display_cancel_read(display_);
      wl_display_dispatch_queue_pending(display_, queue_);
    }
    if (ready <= 0) return;
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(channel_->wake_fd, &count, sizeof count);
    }
    std::size_t i = first_transfer;
    if (incoming_.fd >= 0 && fds.size() > i && fds[i].fd == incoming_.fd) {
      if (fds[i].revents != 0) read_incoming();
      ++i;
    }
    // Transfers are matched by descriptor: dispatching may have added new ones at the end.
    for (; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const auto it = std::find_if(outgoing_.begin(), outgoing_.end(),
                                   [&](const Outgoing& o) { return o.fd == fds[i].fd; });
      if (it != outgoing_.end() && !feed(*it)) {
        close(it->fd);
        outgoing_.erase(it);
      }
    }
  }

  int timeout_ms() const {
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point t) {
      if (!next || t < *next) next = t;
    };
    if (incoming_.fd >= 0) {
      consider(incoming_.last_progress + clipboard_stall_timeout);
      consider(incoming_.started + clipboard_transfer_limit);
    }
    for (const Outgoing& out : outgoing_) consider(out.last_progress + clipboard_stall_timeout);
    if (!next) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
  }

  void check_deadlines() {
    const auto now = Clock::now();
    if (incoming_.fd >= 0 && (now - incoming_.last_progress >= clipboard_stall_timeout ||
                              now - incoming_.started >= clipboard_transfer_limit))
      end_read();
    std::erase_if(outgoing_, [&](const Outgoing& out) {
      if (now - out.last_progress < clipboard_stall_timeout) return false;
      close(out.fd);
      return true;
    });
  }

  // --- set-up and tear-down ---

  void tear_down() {
    // What another reader of the connection queued for us comes in first: offers among it
    // are then known and destroyed below, not left behind with the queue.
    if (queue_ != nullptr && wl_display_get_error(display_) == 0) wl_display_dispatch_queue_pending(display_, queue_);
    for (const Outgoing& out : outgoing_) close(out.fd);
    outgoing_.clear();
    if (incoming_.fd >= 0) close(incoming_.fd);
    incoming_ = Incoming{};
    for (auto& offer : offers_) wl_data_offer_destroy(offer->offer);
    offers_.clear();
    selection_ = nullptr;
    if (source_ != nullptr) wl_data_source_destroy(source_);
    // Released, not only forgotten: the compositor would go on sending new offers to a
    // device it still has, which breaks the whole connection once the proxy is gone.
    if (device_ != nullptr) {
      if (wl_data_device_get_version(device_) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
        wl_data_device_release(device_);
      else
        wl_data_device_destroy(device_);
    }
    release_keyboard();
    if (seat_ != nullptr) {
      if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION)
        wl_seat_release(seat_);
      else
        wl_seat_destroy(seat_);
    }
    if (manager_ != nullptr) wl_data_device_manager_destroy(manager_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    if (queue_ != nullptr) wl_event_queue_destroy(queue_);
    if (wl_display_get_error(display_) == 0) wl_display_flush(display_);
  }

  // --- listeners ---

  static Worker* self(void* data) { return static_cast<Worker*>(data); }

  static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                        std::uint32_t version) {
    Worker* w = self(data);
    auto bind = [&](const wl_interface* type, std::uint32_t max) {
      return wl_registry_bind(registry, name, type, std::min(version, max));
    };
    if (w->seat_ == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
      w->seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
      wl_seat_add_listener(w->seat_, &seat_listener, w);
    } else if (w->manager_ == nullptr && std::strcmp(interface, wl_data_device_manager_interface.name) == 0) {
      w->manager_ = static_cast<wl_data_device_manager*>(bind(&wl_data_device_manager_interface, 3));
    }
  }
  static void on_global_remove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener registry_listener{on_global, on_global_remove};

  static void on_capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    Worker* w = self(data);
    const bool keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (keyboard && w->keyboard_ == nullptr) {
      w->keyboard_ = wl_seat_get_keyboard(seat);
      wl_keyboard_add_listener(w->keyboard_, &keyboard_listener, w);
    } else if (!keyboard) {
      w->release_keyboard();
    }
  }

  void release_keyboard() {
    if (keyboard_ == nullptr) return;
    if (wl_keyboard_get_version(keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
      wl_keyboard_release(keyboard_);
    else
      wl_keyboard_destroy(keyboard_);
    keyboard_ = nullptr;
  }
  static void on_seat_name(void*, wl_seat*, const char*) {}
  static constexpr wl_seat_listener seat_listener{on_capabilities, on_seat_name};

  static void on_keymap(void*, wl_keyboard*, std::uint32_t, int fd, std::uint32_t) { close(fd); }
  // The compositor sends our keyboard what the window's gets: its serials let us set the
  // selection.
  static void on_enter(void* data, wl_keyboard*, std::uint32_t serial, wl_surface*, wl_array*) {
    self(data)->serial_ = serial;
  }
  static void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
  static void on_key(void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t, std::uint32_t) {
    self(data)->serial_ = serial;
  }
  static void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                           std::uint32_t) {}
  static void on_repeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
  static constexpr wl_keyboard_listener keyboard_listener{on_keymap, on_enter,     on_leave,
                                                          on_key,    on_modifiers, on_repeat};

  static void on_data_offer(void* data, wl_data_device*, wl_data_offer* offer) {
    Worker* w = self(data);
    w->offers_.push_back(std::make_unique<OfferState>(OfferState{offer, {}}));
    wl_data_offer_add_listener(offer, &offer_listener, w);
  }
  static void on_device_enter(void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t,
                              wl_data_offer*) {}
  static void on_device_leave(void* data, wl_data_device*) { self(data)->keep_only(self(data)->selection_); }
  static void on_device_motion(void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
  static void on_device_drop(void* data, wl_data_device*) { self(data)->keep_only(self(data)->selection_); }
  static void on_selection(void* data, wl_data_device*, wl_data_offer* offer) {
    Worker* w = self(data);
    OfferState* selection = nullptr;
    for (auto& o : w->offers_)
      if (o->offer == offer) selection = o.get();
    w->keep_only(selection);
  }
  static constexpr wl_data_device_listener device_listener{on_data_offer,    on_device_enter, on_device_leave,
                                                           on_device_motion, on_device_drop,  on_selection};

  // Makes `keep` the selection (null: none) and destroys every other offer: a drag leaves
  // its offer behind, which we never take.
  void keep_only(OfferState* keep) {
    std::erase_if(offers_, [&](const std::unique_ptr<OfferState>& o) {
      if (o.get() == keep) return false;
      wl_data_offer_destroy(o->offer);
      return true;
    });
    selection_ = keep;
  }

  static void on_offer(void* data, wl_data_offer* offer, const char* type) {
    for (auto& o : self(data)->offers_)
      if (o->offer == offer) o->types.emplace_back(type);
  }
  static void on_source_actions(void*, wl_data_offer*, std::uint32_t) {}
  static void on_action(void*, wl_data_offer*, std::uint32_t) {}
  static constexpr wl_data_offer_listener offer_listener{on_offer, on_source_actions, on_action};

  static void on_target(void*, wl_data_source*, const char*) {}
  static void on_send(void* data, wl_data_source* source, const char* type, int fd) {
    self(data)->send(source, type, fd);
  }
  static void on_cancelled(void* data, wl_data_source* source) { self(data)->cancelled(source); }
  static void on_drop_performed(void*, wl_data_source*) {}
  static void on_finished(void*, wl_data_source*) {}
  static void on_source_action(void*, wl_data_source*, std::uint32_t) {}
  static constexpr wl_data_source_listener source_listener{on_target,         on_send,     on_cancelled,
                                                           on_drop_performed, on_finished, on_source_action};

  wl_display* display_;                      // the window's; not ours to close
  std::shared_ptr<Channel> channel_;         // set once adopted by a clipboard
  wl_event_queue* queue_ = nullptr;          // every object below delivers its events here
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_data_device_manager* manager_ = nullptr;
  wl_data_device* device_ = nullptr;
  std::uint32_t serial_ = 0;                 // of the latest keyboard event

  std::vector<std::unique_ptr<OfferState>> offers_; // received and not yet destroyed
  OfferState* selection_ = nullptr;          // in offers_: the current selection; null: none known
  wl_data_source* source_ = nullptr;         // ours while we hold the selection
  std::shared_ptr<const std::string> text_;  // what source_ offers; null exactly when source_ is
  std::vector<Outgoing> outgoing_;
  Incoming incoming_;                        // the read in progress; fd < 0: none
  bool stopping_ = false;
};

class WaylandClipboard final : public base::Clipboard {
public:
  WaylandClipboard(std::shared_ptr<Channel> channel, pthread_t worker)
      : channel_(std::move(channel)), worker_(worker) {}
  WaylandClipboard(const WaylandClipboard&) = delete;
  WaylandClipboard& operator=(const WaylandClipboard&) = delete;

  ~WaylandClipboard() override {
    channel_->push(Request{Request::Kind::Stop, {}, 0});
    pthread_join(worker_, nullptr);
  }

  std::optional<std::string> read() override {
    const std::uint64_t id = ++last_read_;
    channel_->push(Request{Request::Kind::Read, {}, id});
    std::unique_lock lock(channel_->mutex);
    if (!channel_->replied.wait_for(lock, reply_timeout, [&] { return channel_->reply_id == id; }))
      return std::nullopt;
    return std::move(channel_->reply);
  }

  void write(std::string text) override { channel_->push(Request{Request::Kind::Write, std::move(text), 0}); }

private:
  std::shared_ptr<Channel> channel_;
  pthread_t worker_;
  std::uint64_t last_read_ = 0;
};

// The data device made as the window layer's connection opened, until a clipboard adopts it.
class EarlyWorkers {
public:
  static EarlyWorkers& get() {
    static EarlyWorkers* instance = new EarlyWorkers; // outlives every static destructor
    return *instance;
  }

  void prepare(wl_display* display) {
    auto worker = std::make_unique<Worker>(display);
    if (!worker->attach()) return;
    const std::lock_guard lock(mutex_);
    workers_[display] = std::move(worker);
  }

  std::unique_ptr<Worker> take(wl_display* display) {
    const std::lock_guard lock(mutex_);
    const auto it = workers_.find(display);
    if (it == workers_.end()) return nullptr;
    std::unique_ptr<Worker> worker = std::move(it->second);
    workers_.erase(it);
    return worker;
  }

private:
  std::mutex mutex_;
  std::map<wl_display*, std::unique_ptr<Worker>> workers_; // guarded by mutex_
};

// Set while a WindowConnectionWatch lives on this thread and it has opened no connection yet.
thread_local bool watching = false;

template <class Function> Function next_symbol(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

WindowConnectionWatch::WindowConnectionWatch() { watching = true; }

WindowConnectionWatch::~WindowConnectionWatch() { watching = false; }

std::unique_ptr<base::Clipboard> connect_wayland_clipboard(wl_display* display) {
  if (display == nullptr || wl_display_get_error(display) != 0) return nullptr;
  std::unique_ptr<Worker> worker = EarlyWorkers::get().take(display);
  if (worker == nullptr) {
    worker = std::make_unique<Worker>(display);
    if (!worker->attach()) return nullptr;
  }
  auto channel = std::make_shared<Channel>();
  channel->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (channel->wake_fd < 0 || !worker->adopt(channel)) return nullptr;
  std::shared_ptr<Worker> shared = std::move(worker);
  const std::optional<pthread_t> thread =
      start_clipboard_thread([shared] { shared->run(); }, wayland_clipboard_thread_name, false);
  if (!thread) return nullptr;
  return std::make_unique<WaylandClipboard>(std::move(channel), *thread);
}

} // namespace quarnel::winsys

// The reason for replacing these two, and the limits, are in clipboard_wayland.hpp. Every
// call that is not the watched one goes straight to libwayland.
extern "C" wl_display* wl_display_connect(const char* name) {
  using Connect = wl_display* (*)(const char*);
  static const Connect real = quarnel::winsys::next_symbol<Connect>("wl_display_connect");
  if (real == nullptr) return nullptr;
  wl_display* display = real(name);
  if (display != nullptr && quarnel::winsys::watching) {
    quarnel::winsys::watching = false;
    quarnel::winsys::EarlyWorkers::get().prepare(display);
  }
  return display;
}

extern "C" void wl_display_disconnect(wl_display* display) {
  using Disconnect = void (*)(wl_display*);
  static const Disconnect real = quarnel::winsys::next_symbol<Disconnect>("wl_display_disconnect");
  // A data device that no clipboard adopted goes before its connection; no other
  // connection has one.
  quarnel::winsys::EarlyWorkers::get().take(display).reset();
  if (real != nullptr) real(display);
}
