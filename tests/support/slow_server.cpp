/*
 * Sends an opening and then one byte at a time at a set pace, to many clients at once from a
 * single thread. serve() polls the listener and the connections in turns, gathers a request up to
 * its blank line, and then answers it. Connections stay open until the server goes.
 */
#include "support/slow_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace ornaway::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The socket is a plain number that serve() closes, so moving a Connection within the vector does
// not affect it. next_byte has a meaning once `answering` is true.
struct Connection {
  int socket = -1;
  std::string request;
  bool answering = false;
  Clock::time_point next_byte;
};

}  // namespace

SlowServer::SlowServer(std::string opening, std::chrono::milliseconds pace)
    : m_opening(std::move(opening)), m_pace(pace) {
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      listen(m_listener, 64) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1";
    return;
  }
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { serve(); });
}

SlowServer::~SlowServer() {
  m_stopping = true;
  // The thread uses the listener until it ends, so joining comes before closing.
  if (m_thread.joinable()) m_thread.join();
  if (m_listener >= 0) close(m_listener);
}

std::string SlowServer::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void SlowServer::serve() {
  std::vector<Connection> connections;
  // The result is ignored: a client that has left does not disturb the others.
  const auto send_text = [](int socket, std::string_view text) {
    (void)send(socket, text.data(), text.size(), MSG_NOSIGNAL);
  };
  while (!m_stopping) {
    // Built anew each turn: entry 0 is the listener and entry i + 1 belongs to connections[i].
    // Connections being answered ask for no events, so further input from them does not wake the
    // poll.
    std::vector<pollfd> waiting{{m_listener, POLLIN, 0}};
    for (const Connection& connection : connections) {
      waiting.push_back(
          {connection.socket, static_cast<short>(connection.answering ? 0 : POLLIN), 0});
    }
    (void)poll(waiting.data(), waiting.size(), 20);
    if (waiting[0].revents & POLLIN) {
      const int socket = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket >= 0) {
        Connection connection;
        connection.socket = socket;
        connections.push_back(std::move(connection));
        ++m_connections;
      }
    }
    const auto now = Clock::now();
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& connection = connections[i];
      // A connection accepted in this turn has no poll entry yet: with two older ones, `waiting`
      // has 3 entries and i = 2 fails 3 < 3. It is read from the next turn on.
      if (!connection.answering && i + 1 < waiting.size() && (waiting[i + 1].revents & POLLIN)) {
        char block[4096];
        const ssize_t count = read(connection.socket, block, sizeof block);
        if (count > 0) connection.request.append(block, static_cast<std::size_t>(count));
        if (connection.request.find("\r\n\r\n") != std::string::npos) {
          connection.answering = true;
          send_text(connection.socket, m_opening);
          connection.next_byte = now + m_pace;
        }
      } else if (connection.answering && m_pace.count() > 0 && now >= connection.next_byte) {
        // At most one byte goes out per turn, so with a pace of 5 ms and an idle poll of 20 ms the
        // bytes come about 20 ms apart. A pace of zero sends nothing after the opening.
        send_text(connection.socket, "x");
        // Counted from now rather than from the missed time, so a late turn causes no burst.
        connection.next_byte = now + m_pace;
      }
    }
  }
  for (const Connection& connection : connections) close(connection.socket);
}

}  // namespace ornaway::testing
