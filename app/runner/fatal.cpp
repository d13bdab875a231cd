#include "app/runner/fatal.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace quarnel::runner {

[[noreturn]] void fatal_stop(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fflush(stdout);
  // One write, so the line is not interleaved; a failure to write is ignored.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::_exit(fatal_exit_status);
}

} // namespace quarnel::runner
