#include "core/pack_server.h"

#include <algorithm>
#include <memory>

namespace ornaway::testing {

PackServer::PackServer() : m_server([this](httplib::Server& server) { add_routes(server); }) {}

void PackServer::add_routes(httplib::Server& server) {
  server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    ++m_requests;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get("/packs/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string bytes = archive(request.matches[1]);
    if (bytes.empty()) {
      response.status = 404;
      return;
    }
    response.set_content(bytes, "application/zip");
  });
  server.Get("/unsized/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
    auto bytes = std::make_shared<std::string>(archive(request.matches[1]));
    response.set_chunked_content_provider("application/zip", [bytes](std::size_t offset,
                                                                     httplib::DataSink& sink) {
      if (offset < bytes->size()) {
        sink.write(bytes->data() + offset, std::min<std::size_t>(65536, bytes->size() - offset));
      } else {
        sink.done();
      }
      return true;
    });
  });
  server.Get("/cut/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
    auto bytes = std::make_shared<std::string>(archive(request.matches[1]));
    response.set_content_provider(
        bytes->size(), "application/zip",
        [bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset >= bytes->size() / 2) return false;  // breaks the connection
          sink.write(bytes->data() + offset, bytes->size() / 2 - offset);
          return true;
        });
  });
}

void PackServer::publish(const std::string& name, std::string bytes) {
  const std::lock_guard lock(m_mutex);
  m_archives[name] = std::move(bytes);
}

std::string PackServer::archive(const std::string& name) {
  const std::lock_guard lock(m_mutex);
  const auto found = m_archives.find(name);
  return found == m_archives.end() ? std::string() : found->second;
}

}  // namespace ornaway::testing
