#include "platform/winsys/clipboard_thread.hpp"

#include <memory>
#include <string>

namespace quarnel::winsys {

namespace {

struct Start {
  std::function<void()> body;
  std::string name;
};

void* run_body(void* arg) {
  const std::unique_ptr<Start> start(static_cast<Start*>(arg));
  // Named from inside: a detached thread's handle may be stale by the time the creator
  // gets to it.
  if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.c_str());
  start->body();
  return nullptr;
}

} // namespace

std::optional<pthread_t> start_clipboard_thread(std::function<void()> body, const char* name,
                                                bool detached) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  pthread_attr_setstacksize(&attr, clipboard_worker_stack_bytes);
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto owned = std::make_unique<Start>(Start{std::move(body), name != nullptr ? name : ""});
  pthread_t thread{};
  const int rc = pthread_create(&thread, &attr, run_body, owned.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  owned.release(); // the thread owns it now
  return thread;
}

} // namespace quarnel::winsys
