/*
 * These helpers let the clipboard tests run outside programs and inspect this process. run_command
 * starts a program through spawn with piped input and output, feeds the input from a separate
 * thread and collects output until end of file or a deadline. It returns nullopt unless the
 * program exits with status 0. Background starts a program whose output goes to /dev/null, hands
 * it all its input and terminates it on destruction. The counting functions read /proc/self,
 * eventually polls a predicate every 10 ms until a deadline, and pattern and describe build and
 * summarize test text.
 */
#include "process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

namespace quarnel::test {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  // The pointers stay valid only while argv lives. execvp needs the array to end in a null
  // pointer.
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Starts `argv` with pipes on its standard input and output (out_fd < 0: output to
// /dev/null).
pid_t spawn(const std::vector<std::string>& argv, int& in_fd, int* out_fd) {
  int in[2];
  int out[2] = {-1, -1};
  // With O_CLOEXEC, a program spawned later does not inherit these pipe ends. Otherwise the output
  // pipe could never reach end of file.
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  if (out_fd != nullptr && pipe2(out, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args = c_argv(argv);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    if (out_fd != nullptr) {
      dup2(out[1], 1);
    } else {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2); // xclip talks about every request it serves
    }
    // write_all sets SIGPIPE to ignored in this process, and an ignored disposition survives exec,
    // so the child gets the default back here.
    signal(SIGPIPE, SIG_DFL);
    execvp(args[0], args.data());
    // Reaching this line means exec failed. Exit status 127 is nonzero, so run_command gives
    // nullopt.
    _exit(127);
  }
  close(in[0]);
  in_fd = in[1];
  if (out_fd != nullptr) {
    close(out[1]);
    *out_fd = out[0];
  }
  return pid;
}

void write_all(int fd, std::string_view data) {
  // With SIGPIPE ignored, writing to a child that has exited fails with EPIPE and ends the loop
  // instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

} // namespace

std::optional<std::string> run_command(const std::vector<std::string>& argv, std::string_view input,
                                       std::chrono::milliseconds timeout, const std::function<void()>& idle) {
  int in_fd = -1;
  int out_fd = -1;
  const pid_t pid = spawn(argv, in_fd, &out_fd);
  if (pid < 0) return std::nullopt;
  // Input goes in from a thread of its own, so a program that reads and writes at the
  // same time never blocks us.
  std::thread feeder([in_fd, input] {
    write_all(in_fd, input);
    close(in_fd);
  });
  // With the descriptor non-blocking, the inner loop drains whatever is available and stops at
  // EAGAIN rather than blocking past the deadline.
  fcntl(out_fd, F_SETFL, O_NONBLOCK);
  std::string output;
  const auto deadline = Clock::now() + timeout;
  bool eof = false;
  char buffer[65536];
  while (!eof && Clock::now() < deadline) {
    if (idle) idle();
    pollfd pfd{out_fd, POLLIN, 0};
    // The wait is at most 10 ms, so idle and the deadline are checked that often even when the
    // program prints nothing.
    poll(&pfd, 1, 10);
    for (;;) {
      const ssize_t n = read(out_fd, buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) eof = true;
      break;
    }
  }
  close(out_fd);
  // The child is killed only when it is still running at the deadline. Its death also makes any
  // blocked write in the feeder fail, so the join returns.
  if (!eof) kill(pid, SIGKILL);
  feeder.join();
  int status = 0;
  waitpid(pid, &status, 0);
  if (!eof || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

Background::Background(const std::vector<std::string>& argv, std::string_view input) {
  int in_fd = -1;
  pid_ = spawn(argv, in_fd, nullptr);
  if (pid_ < 0) return;
  write_all(in_fd, input);
  close(in_fd);
}

Background::~Background() {
  // A pid of -1 comes from a failed spawn, and there is nothing to stop.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

bool Background::running() const {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG returns 0 while the child is still alive. Once the child has been reaped, later calls
  // fail, and the result is false.
  return waitpid(pid_, &status, WNOHANG) == 0;
}

namespace {
int count_entries(const char* path) {
  DIR* dir = opendir(path);
  if (dir == nullptr) return -1;
  int n = 0;
  while (const dirent* e = readdir(dir)) {
    // Entries starting with a dot are skipped, which drops "." and "..".
    if (e->d_name[0] != '.') ++n;
  }
  closedir(dir);
  return n;
}
} // namespace

// opendir holds a descriptor of its own while listing, and that descriptor appears among the
// entries, so one is subtracted.
int open_fd_count() { return count_entries("/proc/self/fd") - 1; } // less the directory's own
int thread_count() { return count_entries("/proc/self/task"); }

bool has_thread_named(std::string_view name) {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) found = true;
  }
  closedir(dir);
  return found;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                const std::function<void()>& idle) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (idle) idle();
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string describe(const std::optional<std::string>& text) {
  if (!text) return "(none)";
  // For example, a 100-byte text prints as 100 bytes followed by its first 40 characters and
  // "...".
  return std::to_string(text->size()) + " bytes \"" + text->substr(0, 40) + (text->size() > 40 ? "...\"" : "\"");
}

std::string pattern(std::size_t size) {
  std::string s(size, 'a');
  // The letters cycle a to z, so pattern(3) is "abc" and index 26 is 'a' again.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

} // namespace quarnel::test
