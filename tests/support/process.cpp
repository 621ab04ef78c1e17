/*
 * Starts programs with posix_spawn, reads their output through a pipe and collects their exit
 * status. An empty m_status means that the child has not been reaped yet; once it is set, the pid
 * is neither signalled nor waited for again, since the system may give it to another process.
 * read_line() and read_rest() share m_buffer, so they can be mixed without losing bytes.
 */
#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/temporary_folder.h"

namespace ornaway::testing {

namespace {

// The result points into `texts`, which must outlive it unchanged. The closing null pointer is how
// the system finds the end of argv and envp.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

// SIGKILL, number 9, gives 137 and SIGTERM, number 15, gives 143.
int exit_status(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

Process::Process(const std::vector<std::string>& arguments, ProcessOptions options)
    : m_error_file(std::move(options.error_file)) {
  if (m_error_file.empty()) {
    m_own_files = std::make_unique<TemporaryFolder>();
    m_error_file = *m_own_files / "standard-error";
  }
  int output[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe out of other children, which could otherwise hold its write end open
  // and delay the end of the output. The dup2 below clears the flag for the child's own standard
  // output.
  if (options.output_file.empty() && pipe2(output, O_CLOEXEC) != 0) {
    m_status = -1;
    ADD_FAILURE() << "pipe failed for " << arguments.at(0);
    return;
  }
  constexpr int written = O_WRONLY | O_CREAT | O_TRUNC;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.output_file.empty()) {
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output_file.c_str(), written,
                                     0600);
  }
  // Opening one file twice would give two separate offsets and the streams would overwrite each
  // other, so standard error shares the descriptor opened just before.
  if (m_error_file == options.output_file) {
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_error_file.c_str(), written, 0600);
  }
  // File actions run in order: with the folder change last, relative output paths still start from
  // this process's folder.
  if (!options.folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  }
  const auto argv = pointers(arguments);
  const auto envp = pointers(options.environment);
  const auto spawn = options.search_path ? posix_spawnp : posix_spawn;
  const int error = spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end, reading would never reach the end of the output.
  if (output[1] >= 0) close(output[1]);
  if (error != 0) {
    if (output[0] >= 0) close(output[0]);
    m_pid = -1;
    m_status = -1;
    ADD_FAILURE() << "cannot start " << arguments[0] << ": " << std::strerror(error);
    return;
  }
  // Stays -1 when the output goes to a file; the reading methods then find nothing to read.
  m_output = output[0];
}

Process::~Process() {
  if (!m_status && m_pid > 0) {
    kill(m_pid, SIGKILL);
    // Reaps the killed child, which would otherwise stay as a zombie.
    wait();
  }
  if (m_output >= 0) close(m_output);
}

std::optional<std::string> Process::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The buffer comes before the clock, so a line already read is returned even with no time
    // left. A chunk "a\nb\n" gives "a" now and keeps "b\n" for the next call. Text without a final
    // newline stays here for read_rest().
    if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
      std::string line = m_buffer.substr(0, end);
      m_buffer.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_output < 0) return std::nullopt;
    pollfd descriptor{m_output, POLLIN, 0};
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

std::string Process::read_rest() {
  std::string rest = std::move(m_buffer);
  // A moved-from string has no specified content, so it is emptied explicitly.
  m_buffer.clear();
  char chunk[65536];
  while (m_output >= 0) {
    const ssize_t count = read(m_output, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      close(m_output);
      m_output = -1;
      break;
    }
    rest.append(chunk, static_cast<std::size_t>(count));
  }
  return rest;
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!m_status) {
    int status = 0;
    // Looks before checking the deadline, so a timeout of zero still notices a program that has
    // ended.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_status = exit_status(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return m_status;
}

int Process::wait() {
  while (!m_status) {
    int status = 0;
    if (waitpid(m_pid, &status, 0) == m_pid) {
      m_status = exit_status(status);
    } else if (errno != EINTR) {
      // Without a child to wait for, no status can come; -1 ends the loop.
      m_status = -1;
    }
  }
  return *m_status;
}

int Process::stop() {
  // The wait that follows has no limit, so a program that ignores SIGTERM holds up the caller.
  if (!m_status && m_pid > 0) kill(m_pid, SIGTERM);
  return wait();
}

std::string Process::standard_error() const { return read_text(m_error_file); }

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  Process process(all, {.environment = environment_with({}, environment)});
  ProcessResult result;
  // Reading comes before waiting: a program that fills the pipe blocks until someone reads, and
  // would never end. Standard error goes to a file and cannot block this way.
  result.out = process.read_rest();
  result.status = process.wait();
  result.err = process.standard_error();
  return result;
}

std::filesystem::path built_program(std::string_view name) {
  const char* build = std::getenv("ORNAWAY_BUILD_DIR");
  // Without the variable, programs are looked for in the current folder.
  return std::filesystem::path(build != nullptr ? build : ".") / name;
}

}  // namespace ornaway::testing
