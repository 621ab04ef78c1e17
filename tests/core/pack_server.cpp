/*
 * Serves archives from memory and misbehaves on request, so that tests can count, cut, slow down
 * or alter a download. publish stores the bytes, and the first part of the url picks the
 * behaviour: plain, without a length, cut at the half, or resumable. Handlers run on the server's
 * threads while tests change the settings, so archives and tags are reached under m_mutex. A break
 * or a drip is used up by the next resumable request and has to be set before it.
 */
#include "core/pack_server.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace ornaway::testing {

PackServer::PackServer() : m_server([this](httplib::Server& server) { add_routes(server); }) {}

void PackServer::add_routes(httplib::Server& server) {
  // Counts requests before routing, so those that end in 404 are included; Unhandled lets the
  // normal routes answer.
  server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    ++m_requests;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get("/packs/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string bytes = archive(request.matches[1]);
    // archive() returns an empty string for an unknown name, so an archive published empty answers
    // 404 as well.
    if (bytes.empty()) {
      response.status = 404;
      return;
    }
    response.set_content(bytes, "application/zip");
  });
  server.Get("/unsized/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
    // The provider runs after this handler has returned, so it shares ownership of the bytes.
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
          // The header promises the full size but only half is sent: of 100 bytes, 50 go out at
          // offset 0, and the call at offset 50 ends the connection.
          if (offset >= bytes->size() / 2) return false;  // breaks the connection
          sink.write(bytes->data() + offset, bytes->size() / 2 - offset);
          return true;
        });
  });
  server.Get(
      "/resumable/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
        auto bytes = std::make_shared<std::string>(archive(request.matches[1]));
        std::string tag;
        {
          const std::lock_guard lock(m_mutex);
          tag = m_entity_tag;
          m_if_ranges.push_back(request.get_header_value("If-Range"));
        }
        if (request.has_header("X-Injected")) m_injected = true;
        response.set_header("ETag", tag);
        // cpp-httplib applies a Range by itself; taking the ranges away answers the whole file.
        if (m_ignore_ranges ||
            (request.has_header("If-Range") && request.get_header_value("If-Range") != tag)) {
          const_cast<httplib::Request&>(request).ranges.clear();
        }
        // exchange takes the setting and leaves -1, meaning none, so a retry is served normally.
        const long long break_after = m_break_after.exchange(-1);
        const long long drip_after = m_drip_after.exchange(-1);
        // The offsets are the file's; a range's body starts at its first byte.
        const std::size_t first =
            request.ranges.empty() ? 0 : static_cast<std::size_t>(request.ranges[0].first);
        response.set_content_provider(
            bytes->size(), "application/zip",
            [this, bytes, break_after, drip_after, first](std::size_t offset, std::size_t length,
                                                          httplib::DataSink& sink) {
              std::size_t count = std::min<std::size_t>(length, 65536);
              // Past the fast part, one byte every 40 ms makes 25 a second. The other branch trims
              // the block so that the fast part ends exactly at the limit.
              if (drip_after >= 0 && offset >= first + static_cast<std::size_t>(drip_after)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                count = 1;
              } else if (drip_after >= 0) {
                count = std::min(count, first + static_cast<std::size_t>(drip_after) - offset);
              }
              if (break_after >= 0) {
                // Counted from the start of the range: a break after 100 on a range that begins at
                // 60 falls at offset 160.
                const std::size_t end = first + static_cast<std::size_t>(break_after);
                if (offset >= end) return false;  // breaks the connection
                count = std::min(count, end - offset);
              }
              // The bytes are counted before they are written, so the total may include some the
              // client never received. A tag changed here shows in the next answer, as this one
              // has sent its header.
              retag_at(m_bytes_sent += count);
              return sink.write(bytes->data() + offset, count);
            });
      });
}

std::vector<std::string> PackServer::if_ranges() const {
  const std::lock_guard lock(m_mutex);
  return m_if_ranges;
}

void PackServer::set_entity_tag(std::string tag) {
  const std::lock_guard lock(m_mutex);
  m_entity_tag = std::move(tag);
}

void PackServer::change_entity_tag_after(std::size_t more_bytes, std::string tag) {
  const std::lock_guard lock(m_mutex);
  // The limit is a total: with 500 bytes already sent, 200 more gives 700. A second call replaces
  // a change still pending.
  m_retag.emplace(m_bytes_sent + more_bytes, std::move(tag));
}

void PackServer::retag_at(std::size_t bytes_sent) {
  const std::lock_guard lock(m_mutex);
  // Once applied, the pending change is cleared, so a tag set later stays.
  if (!m_retag || bytes_sent < m_retag->first) return;
  m_entity_tag = std::move(m_retag->second);
  m_retag.reset();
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
