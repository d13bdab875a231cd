#pragma once
// Unbounded first-in-first-out channels between the event handler and the runner task,
// the do-nothing waker, and the coroutine type of the runner task.
//
// The task is polled by hand: the handler queues an event and resumes the task once with
// a waker; the task runs until it waits on an empty channel or ends. A waiting receiver
// keeps the waker it was polled with and wakes it on the next send; the runner's waker
// does nothing, so the task never wakes itself.
#include <cassert>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quarnel::runner {

class Waker {
public:
  struct VTable {
    void (*wake)(const void* data);
  };
  constexpr Waker(const VTable* vtable, const void* data) : vtable_(vtable), data_(data) {}
  void wake() const { vtable_->wake(data_); }
  friend bool operator==(const Waker&, const Waker&) = default;

private:
  const VTable* vtable_;
  const void* data_;
};

// Waking it has no effect and a copy is the same waker; it holds nothing to release.
inline Waker noop_waker() {
  static constexpr Waker::VTable vtable{[](const void*) {}};
  return Waker(&vtable, nullptr);
}

namespace detail {
template <class T> struct ChannelState {
  std::mutex lock;
  std::deque<T> queue;
  bool sender_open = true;
  bool receiver_open = true;
  std::optional<Waker> waiting; // the waker of a receiver that found the queue empty
};
} // namespace detail

enum class TryRecv : std::uint8_t { Item, Empty, Closed };

template <class T> class Sender {
public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept = default;
  ~Sender() { close(); }

  // False, and the value dropped, when the receiver is gone.
  bool send(T value) {
    std::optional<Waker> to_wake;
    {
      std::lock_guard g(state_->lock);
      if (!state_->receiver_open) return false;
      state_->queue.push_back(std::move(value));
      to_wake = std::exchange(state_->waiting, std::nullopt);
    }
    if (to_wake) to_wake->wake();
    return true;
  }

  void close() {
    if (!state_) return;
    std::optional<Waker> to_wake;
    {
      std::lock_guard g(state_->lock);
      state_->sender_open = false;
      to_wake = std::exchange(state_->waiting, std::nullopt);
    }
    if (to_wake) to_wake->wake();
    state_.reset();
  }

private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> class Receiver {
public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() { close(); }

  // Takes the oldest item into `out`.
  TryRecv try_recv(std::optional<T>& out) {
    std::lock_guard g(state_->lock);
    if (!state_->queue.empty()) {
      out.emplace(std::move(state_->queue.front()));
      state_->queue.pop_front();
      return TryRecv::Item;
    }
    return state_->sender_open ? TryRecv::Empty : TryRecv::Closed;
  }

  // Registers the waker to be woken by the next send; false when an item or the end is
  // already there.
  bool park(const Waker& waker) {
    std::lock_guard g(state_->lock);
    if (!state_->queue.empty() || !state_->sender_open) return false;
    state_->waiting = waker;
    return true;
  }

  void close() {
    if (!state_) return;
    {
      std::lock_guard g(state_->lock);
      state_->receiver_open = false;
      state_->queue.clear();
      state_->waiting.reset();
    }
    state_.reset();
  }

  class RecvAwaiter;
  // co_await rx.recv(): the next item, or none once the sender is gone and the queue empty.
  RecvAwaiter recv() { return RecvAwaiter(*this); }

  // The sender is gone and nothing is left: recv() then yields none for good. A recv()
  // that yields none while this is false was a poll without a new item.
  bool finished() {
    if (!state_) return true;
    std::lock_guard g(state_->lock);
    return !state_->sender_open && state_->queue.empty();
  }

private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> class Receiver<T>::RecvAwaiter {
public:
  explicit RecvAwaiter(Receiver& rx) : rx_(rx) {}
  bool await_ready() {
    got_ = rx_.try_recv(item_);
    return got_ != TryRecv::Empty;
  }
  // The coroutine's promise supplies the waker of the poll in progress.
  template <class Promise> bool await_suspend(std::coroutine_handle<Promise> h) {
    return rx_.park(h.promise().waker());
  }
  std::optional<T> await_resume() {
    if (got_ == TryRecv::Empty) rx_.try_recv(item_);
    return std::move(item_);
  }

private:
  Receiver& rx_;
  std::optional<T> item_;
  TryRecv got_ = TryRecv::Empty;
};

template <class T> std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

// The runner task: a coroutine created suspended (it runs nothing before its first poll),
// its frame allocated once when it is created. Each poll resumes it once.
class PolledTask {
public:
  struct promise_type {
    std::optional<Waker> current; // the waker of the poll in progress
    const Waker& waker() const { return *current; }
    PolledTask get_return_object() { return PolledTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };

  PolledTask() = default;
  PolledTask(PolledTask&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  PolledTask& operator=(PolledTask&& o) noexcept {
    if (this != &o) { reset(); handle_ = std::exchange(o.handle_, {}); }
    return *this;
  }
  ~PolledTask() { reset(); }

  // Runs the task until it waits or ends; true when it has ended. Never call after that.
  bool poll(const Waker& waker) {
    assert(handle_ && !handle_.done());
    handle_.promise().current = waker;
    handle_.resume();
    return handle_.done();
  }
  bool done() const { return !handle_ || handle_.done(); }
  // Releases the frame and, with it, whatever the task still owns.
  void reset() {
    if (handle_) std::exchange(handle_, {}).destroy();
  }

private:
  explicit PolledTask(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
};

} // namespace quarnel::runner
