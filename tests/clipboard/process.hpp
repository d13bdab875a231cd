#pragma once
// Runs other programs for the clipboard tests: a command to completion, or one that
// serves in the background until the test ends.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quarnel::test {

// Runs `argv` with `input` on its standard input and gives its standard output, or none
// when it fails or outlives `timeout` (it is killed then). `idle` runs while it waits.
std::optional<std::string> run_command(const std::vector<std::string>& argv, std::string_view input,
                                       std::chrono::milliseconds timeout, const std::function<void()>& idle = {});

// A program fed `input` and left running; killed when this goes.
class Background {
public:
  Background(const std::vector<std::string>& argv, std::string_view input);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  bool running() const;

private:
  pid_t pid_ = -1;
};

// Open file descriptors and threads of this process.
int open_fd_count();
int thread_count();
// Whether one of this process's threads has the name `name`.
bool has_thread_named(std::string_view name);

// Polls `done` until it holds or `timeout` passes, running `idle` in between.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                const std::function<void()>& idle = {});

// A short description of a text for failure messages: its size and its start.
std::string describe(const std::optional<std::string>& text);

// Printable bytes 'a'..'z' repeated, `size` long.
std::string pattern(std::size_t size);

} // namespace quarnel::test
