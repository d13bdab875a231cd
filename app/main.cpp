// The program entry: runs the program on the real platform and turns its result into the
// exit status.
#include <unistd.h>

#include <expected>
#include <string>

#include "app/program.hpp"

namespace quarnel::app {

std::expected<void, runner::RunError> app_main() {
  return run_program(runner::system_platform());
}

} // namespace quarnel::app

int main() {
  const auto result = quarnel::app::app_main();
  if (result) return 0;
  const std::string line = "Error: " + quarnel::runner::describe(result.error()) + "\n";
  // A failure to write the line is ignored.
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
  return 1;
}
