/*
 * Starts a program with its standard output on a pipe, then serves lines and the exit status
 * against deadlines. read_line collects chunks in a buffer and hands out one line at a time, while
 * wait polls for the end and stores the status. That stored status also tells the destructor
 * whether the process still has to be killed and reaped. A program that writes more than the pipe
 * holds blocks until read_line drains it, so output should be read before a long wait.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ornaway::testing {

namespace {

// The pointers refer to the strings in `texts`, which must outlive the result unchanged. The
// closing null marks the end of the list for posix_spawn.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const std::filesystem::path& error_file) {
  int output[2];
  // Close-on-exec keeps both pipe ends out of the new program; the copy that adddup2 makes as its
  // standard output does not inherit the flag.
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  auto argv = pointers(arguments);
  auto envp = pointers(environment);
  const int error = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end, or reading would never reach the end of the output
  // after the program exits.
  close(output[1]);
  if (error != 0) {
    // The destructor does not run when the constructor throws, so the read end is closed by hand.
    close(output[0]);
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  m_output = output[0];
}

ChildProcess::~ChildProcess() {
  // Without a stored status the process has not been reaped, so its pid still belongs to it. After
  // wait() has reaped it, the system may reuse the number and a kill could hit another process.
  if (!m_status) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_output >= 0) close(m_output);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The buffer is searched before the deadline is checked: if one chunk brings "a\nb\n", the
    // second call returns "b" without reading, even with a timeout of zero.
    if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
      std::string line = m_buffer.substr(0, end);
      m_buffer.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_output < 0) return std::nullopt;
    pollfd descriptor{m_output, POLLIN, 0};
    // A timeout or an interrupting signal goes back to the top, where the deadline decides.
    if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t count = read(m_output, chunk, sizeof chunk);
    if (count <= 0) {
      close(m_output);
      m_output = -1;
      return std::nullopt;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(count));
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!m_status) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // A program killed by SIGKILL, signal 9, gives 137. Storing the status matters because a
      // reaped process cannot be waited for again.
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return m_status;
}

std::vector<std::string> environment_with(const std::vector<std::string>& removed,
                                          const std::vector<std::string>& added) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    const auto named = [&name](const std::string& other) {
      // Matches both "PATH" and "PATH=/bin", but not "PATHEXT=x", thanks to the equals sign. An
      // inherited entry therefore gives way to one in `added` instead of appearing twice.
      return other == name || other.starts_with(name + "=");
    };
    if (std::ranges::any_of(removed, named) || std::ranges::any_of(added, named)) continue;
    result.push_back(text);
  }
  result.insert(result.end(), added.begin(), added.end());
  return result;
}

}  // namespace ornaway::testing
