// pack_server_load_benchmark [--clients N] [--size-mb N] [--seconds N] [--work FOLDER]
//
// Has N clients (200 by default) download one pack of about N MB (50 by default) at the same
// time, on 127.0.0.1, first from ornaway-pack-server, then from nginx serving the folder's
// static export (`ornaway-pack-server export`, nginx's worker per core, sendfile). Every
// download is checked for its status and its length. Prints, side by side, each server's
// throughput, its failed downloads and its peak resident memory (for nginx, its processes
// added up). A run that passes `--seconds` (300 by default) ends its downloads and counts the
// unfinished ones as failed.
//
// Expects ornaway-pack-server in the build folder that holds this program and nginx at
// /usr/sbin/nginx (scripts/install-deps installs nginx-light).
//
// Debian's cpp-httplib is a compiled library that listens with a backlog of 5: when all the
// clients connect in the same instant, the system drops the first packet of most of them and
// they try again a second later. That second is part of the figures; it weighs on short runs
// (small packs) and hardly on the default one.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zip-writer/zip_writer.h"

// Publishes one generated pack twice, through the project's own server and through nginx on an
// exported copy, and puts the same load on each in turn. For each server, main spawns the process,
// runs `load` against its URL, reads its peak memory from /proc and only then stops it, because
// the figure goes away with the process. Everything passes through one work folder: the published
// pack, the export, nginx's configuration and the logs. One server is stopped before the next
// starts, so they do not compete for the machine.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The defaults hold for options that are not given. An empty `work` makes main create a temporary
// folder and remove it at the end.
struct Options {
  int clients = 200;
  int size_mb = 50;
  int seconds = 300;
  fs::path work;
};

struct Server {
  pid_t pid = -1;
  std::string url;  ///< of the pack
};

// `load` fills in the time, the bytes and the failures; main adds `peak_kib` afterwards, while the
// server is still running.
struct Result {
  double seconds = 0;
  std::uint64_t bytes = 0;
  int failed = 0;
  long peak_kib = 0;
};

// Starts the program and returns at once. The caller owns the child and must reap it, with `stop`
// or `waitpid`. The argument pointers borrow from `arguments`, which only has to live until
// posix_spawn returns.
pid_t spawn(const std::vector<std::string>& arguments, const fs::path& output) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in order: standard output must already point to the file when standard error
  // is made a copy of it, or the errors would go to the parent's output.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = 0;
  // posix_spawn does not search PATH, so the first argument must be a path. It returns an error
  // number instead of setting errno.
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + arguments[0]);
  return child;
}

// Waits until the process has ended, so its port and its memory are released before main goes on.
void stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Binds to port 0, for which the system picks a free port, then closes the socket so that nginx
// can bind the port later. The number is needed early: it goes into both the export's public URL
// and nginx's configuration.
int free_port() {
  const int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The address still holds port 0 after the bind; this call fills in the port that was really
  // given.
  getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(socket_fd);
  return ntohs(address.sin_port);
}

// The address that the server prints once it listens, among its log lines.
std::string address_line(const fs::path& file) {
  // 600 attempts 50 ms apart give the server about 30 seconds to start. The file is opened afresh
  // each time, so lines logged since the last attempt are seen.
  for (int attempt = 0; attempt < 600; ++attempt) {
    std::ifstream input(file);
    for (std::string line; std::getline(input, line) && input;) {
      if (line.starts_with("http://")) return line;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("no address in " + file.string());
}

// The peak resident set of a process (VmHWM), in KiB.
long peak_kib(pid_t pid) {
  // A process that has ended has no VmHWM line and gives 0, so this must be called before `stop`.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // stol skips the blanks and stops at the unit: "VmHWM:    5120 kB" gives 5120.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// The process and its children (nginx's workers).
long peak_kib_with_children(pid_t pid) {
  // Adds up the separate peaks of the process and its direct children. Pages they share count once
  // for each process, so the sum can exceed the memory really in use.
  long total = peak_kib(pid);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    // Entries of /proc that are not processes have no readable `stat` and are passed over.
    if (!std::getline(stat, text)) continue;
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are read from after the last one: "812 (nginx) S 640 ..." gives state S and parent
    // 640.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    // The name is converted only once the parent matches. The entry "self" never gets that far, as
    // it stands for this program, which is nginx's parent and not its child.
    if (parent == pid) total += peak_kib(std::stoi(entry.path().filename().string()));
  }
  return total;
}

// The counter of one transfer; libcurl holds its address for as long as the transfer lasts.
struct Download {
  std::uint64_t received = 0;
};

// Drops the data and only counts it. The full size must be returned, since libcurl takes any other
// number as a write error and ends the transfer.
std::size_t count_bytes(char*, std::size_t size, std::size_t count, void* download) {
  static_cast<Download*>(download)->received += size * count;
  return size * count;
}

// All the downloads at once, from one thread.
Result load(const std::string& url, int clients, std::uint64_t size, std::chrono::seconds limit) {
  CURLM* multi = curl_multi_init();
  // 0 means no limit, so no download waits for another one's connection.
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 0L);
  // Sized once and never resized: the handles keep pointers to its elements.
  std::vector<Download> downloads(static_cast<std::size_t>(clients));
  std::vector<CURL*> handles;
  for (Download& download : downloads) {
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, count_bytes);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    // Lets a completion message, which carries only the handle, lead back to the handle's counter.
    curl_easy_setopt(handle, CURLOPT_PRIVATE, &download);
    curl_multi_add_handle(multi, handle);
    handles.push_back(handle);
  }
  const auto start = Clock::now();
  int running = clients;
  int failed = 0;
  Result result;
  // Each turn moves all the transfers forward, collects those that ended, then sleeps until a
  // socket is ready. The sleep lasts at most 100 ms, so the time limit is noticed soon even when
  // nothing arrives.
  while (running > 0 && Clock::now() - start < limit) {
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      long status = 0;
      Download* download = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &download);
      // An error page can arrive complete with CURLE_OK, so the status and the length are checked
      // as well as the transfer's result.
      if (message->data.result != CURLE_OK || status != 200 || download->received != size) {
        ++failed;
        std::cerr << "failed download: " << curl_easy_strerror(message->data.result) << ", status "
                  << status << ", " << download->received << " bytes\n";
      }
    }
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A transfer that still runs has sent no completion message, so nothing is counted twice: 3
  // failed and 5 running give 8.
  result.failed = failed + running;  // unfinished at the time limit
  // Includes the bytes of failed and unfinished downloads, which therefore count in the
  // throughput.
  for (const Download& download : downloads) result.bytes += download.received;
  // Each handle leaves the multi handle before it is freed, and the multi handle goes last, the
  // order libcurl asks for.
  for (CURL* handle : handles) {
    curl_multi_remove_handle(multi, handle);
    curl_easy_cleanup(handle);
  }
  curl_multi_cleanup(multi);
  return result;
}

std::string nginx_configuration(const fs::path& prefix, const fs::path& root, int port) {
  const fs::path locations =
      fs::path(ORNAWAY_SOURCE_DIR) / "tools/pack-server/nginx/ornaway-export.conf";
  std::ostringstream text;
  // Without "daemon off" nginx would fork into the background and the spawned pid would end at
  // once; `stop` and the search for its children both need that pid to be the master process.
  text << "daemon off;\nworker_processes auto;\n";
  // Run as root, nginx would hand its workers to "nobody", who cannot read the work folder.
  if (geteuid() == 0) text << "user root;\n";
  text << "pid " << (prefix / "nginx.pid").string() << ";\n"
       << "error_log " << (prefix / "error.log").string() << ";\n"
       << "events { worker_connections 1024; }\n"
       << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n";
  // nginx creates these folders when it starts, by default in system places that an ordinary user
  // may not write to.
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    text << "  " << kind << "_temp_path " << (prefix / kind).string() << ";\n";
  }
  text << "  server {\n    listen 127.0.0.1:" << port << " backlog=1024;\n"
       << "    root " << root.string() << ";\n    include " << locations.string() << ";\n  }\n}\n";
  return text.str();
}

// Fills the data with random numbers, 8 bytes at a time, so that it does not compress and the
// archive stays about as large as asked. The fixed seed gives the same bytes on every run. The
// whole pack is held in memory while it is written.
void write_pack(const fs::path& folder, std::uint64_t size) {
  std::string data(size, '\0');
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    const std::uint64_t value = random();
    std::memcpy(data.data() + i, &value, 8);
  }
  fs::create_directories(folder / "packs");
  ornaway::zip_writer::write_zip(folder / "packs/bench.zip",
                                 {{.name = "F-16C_50/Bench/bench.dds", .data = data}});
  // The livery "F-16C_50/Bench" is the folder of the single entry in the archive, so the two must
  // change together.
  const Json catalogue = {{"squadrons",
                           {{{"tag", "BEN"},
                             {"name", "Bench"},
                             {"packs",
                              {{{"id", 1},
                                {"name", "Bench"},
                                {"aircraft", {"F-16C_50"}},
                                {"liveries", {"F-16C_50/Bench"}},
                                {"version", 1},
                                {"archive", "packs/bench.zip"}}}}}}}};
  std::ofstream(folder / "catalogue.json") << catalogue.dump();
}

// Reads the options as pairs of name and value. An unknown name, or a number that is missing, zero
// or negative, gives nullopt, and main then prints the usage.
std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string_view text = argv[i + 1];
    // Points at the field to fill, so one conversion serves the three numeric options; null means
    // the name is none of them.
    int* number = name == "--clients"   ? &options.clients
                  : name == "--size-mb" ? &options.size_mb
                  : name == "--seconds" ? &options.seconds
                                        : nullptr;
    if (name == "--work") {
      options.work = text;
    } else if (!number || std::from_chars(text.begin(), text.end(), *number).ec != std::errc() ||
               *number <= 0) {
      return std::nullopt;
    }
  }
  // The program's name plus whole pairs makes an odd count: "--clients 50" gives 3, while
  // "--clients" alone gives 2 and is refused.
  if (argc % 2 == 0) return std::nullopt;
  return options;
}

// Throughput is in decimal megabytes (1e6 bytes), memory in binary MiB (1024 KiB).
void print(const std::string& name, const Result& result) {
  std::cout << std::left << std::setw(22) << name << std::right << std::fixed
            << std::setprecision(1) << std::setw(10) << result.seconds << " s" << std::setw(12)
            << result.bytes / result.seconds / 1e6 << " MB/s" << std::setw(8) << result.failed
            << std::setw(12) << result.peak_kib / 1024.0 << " MiB\n";
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::cerr << "usage: pack_server_load_benchmark [--clients N] [--size-mb N] [--seconds N] "
                 "[--work FOLDER]\n";
    return 2;
  }
  // Noted before `work` is filled in, because afterwards a temporary folder looks the same as one
  // the user gave, which must be kept.
  const bool own_work = options->work.empty();
  if (own_work) {
    options->work = fs::temp_directory_path() / ("ornaway-load-" + std::to_string(getpid()));
  }
  fs::create_directories(options->work / "nginx");
  // nginx resolves relative paths in its configuration against its own prefix, so the paths
  // written there must be absolute.
  const fs::path work = fs::absolute(options->work);
  const fs::path build = fs::canonical("/proc/self/exe").parent_path();
  const fs::path server_program = build / "ornaway-pack-server";
  const std::uint64_t size = std::uint64_t(options->size_mb) * 1000 * 1000;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int status = 0;
  try {
    std::cout << "writing a pack of " << options->size_mb << " MB\n" << std::flush;
    write_pack(work / "published", size);
    // Downloads are compared with the archive's size, not with `size`: the ZIP headers add some
    // bytes.
    const std::uint64_t archive_size = fs::file_size(work / "published/packs/bench.zip");

    const int nginx_port = free_port();
    const std::string nginx_url = "http://127.0.0.1:" + std::to_string(nginx_port);
    const pid_t exported = spawn({server_program.string(), "export", (work / "published").string(),
                                  (work / "export").string(), "--public-url", nginx_url},
                                 work / "export.log");
    int export_status = 0;
    // nginx serves the export's result, so the export must be finished first. The raw wait status
    // is nonzero both for a failing exit code and for a death by signal.
    waitpid(exported, &export_status, 0);
    if (export_status != 0) throw std::runtime_error("the export failed: see export.log");

    // The temporary stream closes at the end of this statement, so the configuration is completely
    // on disk before nginx starts.
    std::ofstream(work / "nginx/nginx.conf")
        << nginx_configuration(work / "nginx", work / "export", nginx_port);
    std::vector<std::pair<std::string, Result>> results;
    {
      const pid_t server =
          spawn({server_program.string(), (work / "published").string()}, work / "server.log");
      // Waits until the server has printed its address, so the load never starts before it
      // listens.
      const std::string url = address_line(work / "server.log") + "/packs/1.zip";
      std::cout << "ornaway-pack-server: " << options->clients << " downloads of " << url << "\n"
                << std::flush;
      Result result =
          load(url, options->clients, archive_size, std::chrono::seconds(options->seconds));
      result.peak_kib = peak_kib(server);
      stop(server);
      results.emplace_back("ornaway-pack-server", result);
    }
    {
      // `-e` sends to the work folder even what nginx logs before it has read its configuration.
      const pid_t nginx =
          spawn({"/usr/sbin/nginx", "-p", (work / "nginx").string() + "/", "-c",
                 (work / "nginx/nginx.conf").string(), "-e", (work / "nginx/error.log").string()},
                work / "nginx/output.log");
      // nginx prints no address to wait for, so it gets a fixed second to start.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const std::string url = nginx_url + "/packs/1.zip";
      std::cout << "nginx: " << options->clients << " downloads of " << url << "\n" << std::flush;
      Result result =
          load(url, options->clients, archive_size, std::chrono::seconds(options->seconds));
      result.peak_kib = peak_kib_with_children(nginx);
      stop(nginx);
      results.emplace_back("nginx (static export)", result);
    }
    // The widths match those in `print` with their units added: 10 + " s" is 12, 12 + " MB/s" is
    // 17, and 12 + " MiB" is 16.
    std::cout << "\n"
              << options->clients << " clients x " << archive_size << " bytes\n"
              << std::left << std::setw(22) << "server" << std::right << std::setw(12) << "time"
              << std::setw(17) << "throughput" << std::setw(8) << "failed" << std::setw(16)
              << "peak memory\n";
    for (const auto& [name, result] : results) print(name, result);
    // A single failed download on either server makes the exit status 1.
    for (const auto& [name, result] : results) status = status || result.failed > 0;
  } catch (const std::exception& error) {
    std::cerr << "pack_server_load_benchmark: " << error.what() << "\n";
    status = 1;
  }
  // Runs after an error as well. A folder given with `--work` stays, with its logs and the pack.
  if (own_work) fs::remove_all(options->work);
  curl_global_cleanup();
  return status;
}
