#include "support/pack_server_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/process.h"

extern char** environ;

namespace ornaway::testing {

namespace {

std::atomic<int> error_file_counter{0};

}  // namespace

PackServerProcess::PackServerProcess(const std::filesystem::path& folder,
                                     const std::vector<std::string>& more_arguments) {
  m_error_file = std::filesystem::temp_directory_path() /
                 ("ornaway-pack-server-" + std::to_string(getpid()) + "-" +
                  std::to_string(error_file_counter++) + ".err");
  std::vector<std::string> arguments = {built_program("ornaway-pack-server").string(),
                                        folder.string()};
  if (std::find(more_arguments.begin(), more_arguments.end(), "--port") == more_arguments.end()) {
    arguments.insert(arguments.end(), {"--port", "0"});
  }
  arguments.insert(arguments.end(), more_arguments.begin(), more_arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_error_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    m_pid = -1;
    close(output[0]);
    return;
  }
  // The first line, or nothing when the server ends first.
  char c = 0;
  while (read(output[0], &c, 1) == 1 && c != '\n') m_base_url += c;
  if (c != '\n') m_base_url.clear();
  close(output[0]);
}

PackServerProcess::~PackServerProcess() {
  if (m_pid > 0 && !m_exit_status) {
    kill(m_pid, SIGTERM);
    wait();
  }
  std::error_code error;
  std::filesystem::remove(m_error_file, error);
}

std::string PackServerProcess::standard_error() const {
  std::ifstream input(m_error_file, std::ios::binary);
  std::ostringstream text;
  text << input.rdbuf();
  return text.str();
}

int PackServerProcess::wait() {
  if (m_exit_status) return *m_exit_status;
  if (m_pid <= 0) return -1;
  int status = 0;
  while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return *m_exit_status;
}

}  // namespace ornaway::testing
