/*
 * Serves a fixed reply from one thread, one connection after another. The constructor binds and
 * listens before the thread starts, so clients can connect as soon as it returns, and m_stopping
 * tells the thread to end.
 */
#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ornaway::testing {

namespace {

// Sets `port` only on success; on failure it reports to the running test and returns -1.
int bound_socket(int& port) {
  const int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket_fd < 0 || bind(socket_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot bind a socket on 127.0.0.1";
    return -1;
  }
  port = ntohs(address.sin_port);
  return socket_fd;
}

}  // namespace

ScriptedServer::ScriptedServer(std::string reply) : m_reply(std::move(reply)) {
  m_listener = bound_socket(m_port);
  if (m_listener >= 0 && listen(m_listener, 16) == 0) m_thread = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
  m_stopping = true;
  // The listener is closed after the join, because the thread polls it until then.
  if (m_thread.joinable()) m_thread.join();
  if (m_listener >= 0) close(m_listener);
}

std::string ScriptedServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

void ScriptedServer::serve() {
  while (!m_stopping) {
    pollfd waiting{m_listener, POLLIN, 0};
    // Wakes at least every 50 ms, so m_stopping is seen even when no client comes.
    if (poll(&waiting, 1, 50) <= 0) continue;
    const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::string request;
    char block[4096];
    // Searches all that has arrived, since the blank line may be split between two reads. An empty
    // reply skips the reading.
    while (!m_reply.empty() && request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t count = read(connection, block, sizeof block);
      if (count <= 0) break;
      request.append(block, static_cast<std::size_t>(count));
    }
    for (std::size_t sent = 0; sent < m_reply.size();) {
      // send may take just a part, hence the loop. MSG_NOSIGNAL turns a client that has left into
      // an error instead of a SIGPIPE that would end the test program.
      const ssize_t count =
          send(connection, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) break;
      sent += static_cast<std::size_t>(count);
    }
    shutdown(connection, SHUT_WR);
    close(connection);
  }
}

int unused_port() {
  int port = 0;
  const int socket_fd = bound_socket(port);
  if (socket_fd >= 0) close(socket_fd);
  // Still 0 when no socket could be bound.
  return port;
}

}  // namespace ornaway::testing
