/*
 * Describes run errors and supplies the Platform defaults that runner_start calls: the
 * once-per-process event-loop mark, the main-thread check, and the background start of the font
 * system.
 */
#include "app/runner/runner.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>

namespace quarnel::runner {

std::string describe(const RunError& error) {
  if (const auto* w = std::get_if<WindowCreationFailed>(&error)) return "WindowCreationFailed(" + w->error.message + ")";
  return "GraphicsCreationFailed(" + describe(std::get<GraphicsCreationFailed>(error).error) + ")";
}

std::future<std::shared_ptr<text::FontSystem>> start_font_system(
    const std::function<std::shared_ptr<text::FontSystem>()>& make) {
  if (!make) return {};
  try {
    return std::async(std::launch::async, make);
  } catch (const std::system_error&) {
    // std::async reports a thread that cannot be started with std::system_error. The deferred
    // future then runs make on the thread that calls get().
    return std::async(std::launch::deferred, make); // no thread to be had
  }
}

bool claim_process_event_loop() {
  static std::atomic<bool> created{false};
  // The flag is shared by every call in the process; exchange returns false only to the first
  // caller.
  return !created.exchange(true);
}

bool on_process_main_thread() {
  return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

} // namespace quarnel::runner
