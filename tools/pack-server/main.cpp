// ornaway-pack-server FOLDER [--host HOST] [--port PORT] [--public-url URL] [--log-requests]
// ornaway-pack-server export FOLDER OUT --public-url URL   (a static tree: see export_command.h)
// ornaway-pack-server --help
//
// Publishes a folder of livery packs over the launcher's HTTP API. FOLDER holds catalogue.json
// and the files it names (see README.md). The first line written to the standard output is the
// server address to give the launcher, e.g. "http://127.0.0.1:8080"; with --port 0 (the
// default) the system picks a free port. Packs that fail a check are reported on the standard
// error and left out. Exit status: 1 when the catalogue cannot be read or the address cannot be
// bound, 2 for a usage error.

#include <httplib.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "export_command.h"
#include "publisher.h"

namespace {

namespace fs = std::filesystem;
using ornaway::pack_server::Publication;
using ornaway::pack_server::Publisher;

struct Options {
  fs::path folder;
  std::string host = "127.0.0.1";
  int port = 0;
  std::string public_url;
  bool log_requests = false;
};

constexpr std::string_view usage_line =
    "usage: ornaway-pack-server FOLDER [--host HOST] [--port PORT] [--public-url URL]\n"
    "                                  [--log-requests]\n"
    "       ornaway-pack-server export FOLDER OUT --public-url URL\n";

int usage(std::string_view message) {
  std::cerr << "ornaway-pack-server: " << message << "\n" << usage_line;
  return 2;
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
  Options options;
  bool has_folder = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool takes_value =
        argument == "--host" || argument == "--port" || argument == "--public-url";
    if (takes_value && i + 1 == argc) {
      error = std::string(argument) + " needs a value";
      return std::nullopt;
    }
    if (argument == "--host") {
      options.host = argv[++i];
    } else if (argument == "--port") {
      const std::string_view text = argv[++i];
      const auto [end, failure] = std::from_chars(text.begin(), text.end(), options.port);
      if (failure != std::errc() || end != text.end() || options.port < 0 || options.port > 65535) {
        error = "--port needs a number from 0 to 65535";
        return std::nullopt;
      }
    } else if (argument == "--public-url") {
      options.public_url = argv[++i];
    } else if (argument == "--log-requests") {
      options.log_requests = true;
    } else if (argument.starts_with("--") || has_folder) {
      error = "unexpected argument " + std::string(argument);
      return std::nullopt;
    } else {
      options.folder = argument;
      has_folder = true;
    }
  }
  if (!has_folder) {
    error = "expected the folder to publish";
    return std::nullopt;
  }
  return options;
}

// The file's validator: its size and modification time, which a replaced archive changes.
std::string entity_tag(std::uintmax_t size, fs::file_time_type modified) {
  // Built by appending: g++ 12 warns wrongly (-Wrestrict) about "\"" + std::string when
  // optimising.
  std::string tag = "\"";
  tag += std::to_string(size);
  tag += '-';
  tag += std::to_string(modified.time_since_epoch().count());
  tag += '"';
  return tag;
}

// Serves a file whole, or the one range asked for when the If-Range validator (if any) is still
// the file's own; a range that starts past the end is answered 416.
void serve_file(const httplib::Request& request, httplib::Response& response, const fs::path& file,
                const char* content_type) {
  auto input = std::make_shared<std::ifstream>(file, std::ios::binary);
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  const fs::file_time_type modified = fs::last_write_time(file, error);
  if (!*input || error) {
    response.status = 404;
    return;
  }
  const std::string tag = entity_tag(size, modified);
  response.set_header("ETag", tag);
  response.set_header("Accept-Ranges", "bytes");
  if (!request.ranges.empty()) {
    // cpp-httplib 0.11 applies the Range header by itself and knows nothing of If-Range, so a
    // request whose ranges must not apply has them taken away here (the request object is the
    // server's own, which it hands over as const).
    auto& ranges = const_cast<httplib::Request&>(request).ranges;
    const bool unchanged =
        !request.has_header("If-Range") || request.get_header_value("If-Range") == tag;
    if (!unchanged || ranges.size() != 1) {
      ranges.clear();
    } else if (ranges[0].first >= 0 && static_cast<std::uintmax_t>(ranges[0].first) >= size) {
      ranges.clear();
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    } else if (ranges[0].second >= 0 && static_cast<std::uintmax_t>(ranges[0].second) >= size) {
      // A range may end past the file: it stands for the bytes up to its end. cpp-httplib would
      // declare the length asked for rather than the length sent.
      ranges[0].second =
          ranges[0].first >= 0 ? static_cast<ssize_t>(size) - 1 : static_cast<ssize_t>(size);
    }
  }
  response.set_content_provider(
      size, content_type, [input](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        char block[1 << 16];
        input->seekg(static_cast<std::streamoff>(offset));
        input->read(block, static_cast<std::streamsize>(std::min(length, sizeof block)));
        const auto count = static_cast<std::size_t>(input->gcount());
        return count > 0 && sink.write(block, count);
      });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (argv[1] == std::string_view("--help") || argv[1] == std::string_view("-h"))) {
    std::cout << usage_line;
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "export") {
    return ornaway::pack_server::run_export(argc - 2, argv + 2);
  }
  std::string error;
  const auto options = parse_options(argc, argv, error);
  if (!options) return usage(error);

  httplib::Server server;
  // An update asks for the entries that changed one range after another on one connection:
  // cpp-httplib would close it after five requests.
  server.set_keep_alive_max_count(1000);
  const int port = options->port == 0
                       ? server.bind_to_any_port(options->host)
                       : (server.bind_to_port(options->host, options->port) ? options->port : -1);
  if (port <= 0) {
    std::cerr << "ornaway-pack-server: cannot listen on " << options->host << " port "
              << options->port << "\n";
    return 1;
  }
  std::string base_url = options->public_url;
  while (base_url.ends_with('/')) base_url.pop_back();
  if (base_url.empty()) {
    const bool ipv6 = options->host.find(':') != std::string::npos;
    base_url =
        "http://" + (ipv6 ? "[" + options->host + "]" : options->host) + ":" + std::to_string(port);
  }

  Publisher publisher(options->folder, base_url, std::cerr);
  if (auto started = publisher.start(); !started) {
    std::cerr << "ornaway-pack-server: " << started.error() << "\n";
    return 1;
  }

  server.Get("/api/manifest", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(publisher.current()->manifest, "application/json");
  });
  server.Get("/api/launcher/version", [&](const httplib::Request&, httplib::Response& response) {
    const auto publication = publisher.current();
    if (!publication->launcher_version_answer) {
      response.status = 404;
      return;
    }
    response.set_content(*publication->launcher_version_answer, "application/json");
  });
  server.Get(
      "/api/download/launcher", [&](const httplib::Request& request, httplib::Response& response) {
        const auto publication = publisher.current();
        if (!publication->launcher_file) {
          response.status = 404;
          return;
        }
        const std::string name =
            ornaway::pack_server::launcher_download_name(publication->launcher_named);
        response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        serve_file(request, response, *publication->launcher_file, "application/octet-stream");
      });
  server.Get(
      R"(/packs/(-?\d+)\.zip)", [&](const httplib::Request& request, httplib::Response& response) {
        const auto publication = publisher.current();
        std::int64_t id = 0;
        const std::string& text = request.matches[1].str();
        const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), id);
        const auto archive = publication->archives.find(id);
        if (failure != std::errc() || archive == publication->archives.end()) {
          response.status = 404;
          return;
        }
        serve_file(request, response, archive->second, "application/zip");
      });
  server.Get(R"(/packs/(-?\d+)\.index\.json)", [&](const httplib::Request& request,
                                                   httplib::Response& response) {
    const auto publication = publisher.current();
    std::int64_t id = 0;
    const std::string& text = request.matches[1].str();
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), id);
    const auto index = publication->indexes.find(id);
    if (failure != std::errc() || index == publication->indexes.end()) {
      response.status = 404;
      return;
    }
    response.set_content(index->second, "application/json");
  });
  if (options->log_requests) {
    // One line a request, as web servers' access logs have them: enough to count requests, the
    // ranges asked for and the connections they came on.
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
      std::string line = "ornaway-pack-server: request " + request.method + " " + request.path;
      if (request.has_header("Range")) line += " range=" + request.get_header_value("Range");
      line += " status=" + std::to_string(response.status) +
              " client-port=" + std::to_string(request.remote_port) + "\n";
      std::cerr << line << std::flush;
    });
  }

  std::cout << base_url << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}
