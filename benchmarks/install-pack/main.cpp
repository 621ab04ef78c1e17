// install_pack_benchmark [--size-mb N] [--runs N] [--work FOLDER]
//
// Builds a pack of livery-like files (DEFLATE, mixed compressibility) of about N MB (500 by
// default), publishes it with ornaway-pack-server on 127.0.0.1, then in the same run:
//   - installs it with `ornaway-invoke install_pack` (download, digest, unpacking, record);
//   - does the same job with standard tools: `curl` to a file, `sha256sum`, `unzip`.
// Each is run N times (1 by default); the best time of each is kept. Prints each one's time,
// throughput and peak resident memory, and the ratio of the times.
//
// Expects ornaway-invoke and ornaway-pack-server in the build folder above this program.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// Builds a pack, serves it from a local server process and times two ways of installing it from
// there, one after the other in each round. The manifest fetched from the server supplies the
// pack's entry: the launcher's command receives it as JSON, and curl downloads the URL it holds.
// Each step is a child process measured by `run`, which throws if the step fails. The server lives
// from before the manifest request until after the last round, and is stopped before the work
// folder is deleted.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Filled by position in several places, so the order of the two fields matters.
struct Measure {
  double seconds = 0;
  long peak_kib = 0;  // the largest resident set of the processes that ran
};

// Runs a program with its output sent to `output` (or /dev/null), and measures it.
Measure run(const std::vector<std::string>& arguments, const std::string& output = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is redirected; the programs' error messages still reach the terminal.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The clock starts before the spawn, so the time includes starting the process, for the
  // launcher's command and the tools alike.
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  // A tool that fails early would look fast, so a failure stops the benchmark instead of giving a
  // figure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments[0] + " failed");
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

// Livery-like files: textures that are three quarters noise and one quarter flat colour, and a
// small description.
void build_pack(const fs::path& stage, std::uint64_t megabytes,
                std::vector<std::string>& liveries) {
  std::mt19937_64 random(42);
  const std::uint64_t texture_size = 4 * 1024 * 1024;
  // Three quarters of each 4 MiB texture is noise, so 4/3 of the wanted size is generated for the
  // archive to come out near it. For 500: 699,050,666 bytes / 4,194,304 = 166, plus 1 is 167
  // textures, with 501 MiB of noise. The 1 also ensures at least one texture.
  const std::uint64_t textures = megabytes * 1024 * 1024 * 4 / 3 / texture_size + 1;
  std::vector<std::uint64_t> noise(texture_size / 8);
  for (std::uint64_t index = 0; index < textures; ++index) {
    const std::string aircraft = index % 2 == 0 ? "F-16C_50" : "FA-18C_hornet";
    const std::string livery = "Bench " + std::to_string(index / 4);
    const fs::path folder = stage / "Liveries" / aircraft / livery;
    // Four consecutive textures share a livery number and alternate between two aircraft, so each
    // folder gets two. Textures 0 and 1 create the folders "Bench 0", and 2 and 3 add to them.
    if (index % 4 < 2) {
      fs::create_directories(folder);
      std::ofstream(folder / "description.lua") << "livery = { {\"bench\", 0, \"t\", false} }\n";
      liveries.push_back(aircraft + "/" + livery);
    }
    // New noise for every texture, so that no two files have the same content.
    for (auto& word : noise) word = random();
    std::ofstream texture(folder / ("texture_" + std::to_string(index) + ".dds"), std::ios::binary);
    texture.write(reinterpret_cast<const char*>(noise.data()), texture_size * 3 / 4);
    const std::string flat(texture_size / 4, static_cast<char>(index));
    texture.write(flat.data(), static_cast<std::streamsize>(flat.size()));
  }
  std::sort(liveries.begin(), liveries.end());
  liveries.erase(std::unique(liveries.begin(), liveries.end()), liveries.end());
}

// Reads one byte at a time, so nothing after the newline is taken from the pipe. Blocks until the
// line is complete, and returns what it has, perhaps nothing, if the writer closes first.
std::string read_line(int descriptor) {
  std::string line;
  char character = 0;
  while (read(descriptor, &character, 1) == 1 && character != '\n') line += character;
  return line;
}

// `bytes` is the archive's size, so the throughput is that of the compressed data.
void report(const char* name, const Measure& measure, std::uint64_t bytes) {
  std::printf("%-34s %8.2f s %8.1f MB/s %8.1f MiB peak\n", name, measure.seconds,
              static_cast<double>(bytes) / 1e6 / measure.seconds, measure.peak_kib / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t megabytes = 500;
  int runs = 1;
  fs::path work = fs::temp_directory_path() / "ornaway-install-benchmark";
  // Options come in pairs; a name that is not known is passed over with its value.
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::string option = argv[index];
    if (option == "--size-mb")
      megabytes = std::stoull(argv[index + 1]);
    else if (option == "--runs")
      runs = std::stoi(argv[index + 1]);
    else if (option == "--work")
      work = argv[index + 1];
  }
  // Two levels up, because this program lies in a subfolder of the build folder that holds the
  // others.
  const fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();

  // Clears what an earlier run may have left. The folder is deleted again at the end, so `--work`
  // must name one that holds nothing else.
  fs::remove_all(work);
  const fs::path published = work / "published";
  std::vector<std::string> liveries;
  std::cerr << "building a pack of about " << megabytes << " MB...\n";
  build_pack(work / "stage", megabytes, liveries);
  fs::create_directories(published / "packs");
  // zip runs from inside the stage folder, so that entry names start with "Liveries/" and not with
  // the work folder's path. A shell is needed for the `cd`; the quotes let the paths hold spaces.
  run({"sh", "-c",
       "cd '" + (work / "stage").string() + "' && zip -qr -6 '" +
           (published / "packs/bench.zip").string() + "' Liveries"});
  // The archive is all that is needed from here on, and the unpacked files take even more disk
  // space than it does.
  fs::remove_all(work / "stage");
  const std::uint64_t archive_size = fs::file_size(published / "packs/bench.zip");
  std::ofstream(published / "catalogue.json") << Json{
      {"squadrons",
       {{{"tag", "BEN"},
         {"name", "Benchmark"},
         {"packs",
          {{{"id", 1},
            {"name", "Bench"},
            {"aircraft", {"F-16C_50", "FA-18C_hornet"}},
            {"liveries", liveries},
            {"version", 1},
            {"archive", "packs/bench.zip"}}}}}}}}.dump();

  // The server, with its first output line (its address) read through a pipe.
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  // The server only writes, so it does not keep the reading end.
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  const std::string server_program = (build / "ornaway-pack-server").string();
  const std::string folder_argument = published.string();
  char* server_argv[] = {const_cast<char*>(server_program.c_str()),
                         const_cast<char*>(folder_argument.c_str()), nullptr};
  pid_t server = 0;
  if (posix_spawn(&server, server_argv[0], &actions, nullptr, server_argv, environ) != 0) {
    std::cerr << "cannot start " << server_program << "\n";
    return 1;
  }
  // The parent's copy of the writing end must go: while it is open the pipe never reports its end,
  // and `read_line` would wait for ever if the server died without printing.
  close(pipe_ends[1]);
  // The reading end stays open afterwards, so that the server can still write to its standard
  // output without a broken pipe.
  const std::string address = read_line(pipe_ends[0]);

  int status = 0;
  try {
    run({"curl", "-sf", "-o", (work / "manifest.json").string(), address + "/api/manifest"});
    const Json manifest = Json::parse(std::ifstream(work / "manifest.json"));
    Json pack = manifest.at("squadrons").at(0).at("packs").at(0);
    std::cerr << "archive: " << archive_size / 1e6 << " MB, " << liveries.size() << " liveries\n";

    // A huge time, so that the first round always replaces it; the peak starts at 0 because it
    // keeps the maximum.
    Measure best_install{1e30, 0};
    Measure best_tools{1e30, 0};
    for (int round = 0; round < runs; ++round) {
      // Every round installs into an empty place. The removal happens outside the measured run.
      fs::remove_all(work / "launcher");
      const Json arguments{{"pack", pack},
                           {"liveriesDir", (work / "launcher" / "Liveries").string()},
                           {"aliases", Json::array()}};
      const Measure install =
          run({(build / "ornaway-invoke").string(), "install_pack", arguments.dump()});
      // Keeps the shortest time but the largest memory, which may come from different rounds.
      best_install.seconds = std::min(best_install.seconds, install.seconds);
      best_install.peak_kib = std::max(best_install.peak_kib, install.peak_kib);

      fs::remove_all(work / "tools");
      fs::create_directories(work / "tools");
      const std::string archive = (work / "tools" / "pack.zip").string();
      const Measure download = run({"curl", "-sf", "-o", archive, pack.at("url")});
      const Measure digest = run({"sha256sum", archive});
      const Measure unpack =
          run({"unzip", "-q", "-o", archive, "-d", (work / "tools" / "Liveries").string()});
      // The tools run one after another, so their times add up but their memory does not: peaks of
      // 10, 5 and 8 MiB give 10.
      const Measure tools{download.seconds + digest.seconds + unpack.seconds,
                          std::max({download.peak_kib, digest.peak_kib, unpack.peak_kib})};
      best_tools.seconds = std::min(best_tools.seconds, tools.seconds);
      best_tools.peak_kib = std::max(best_tools.peak_kib, tools.peak_kib);
      std::cerr << "round " << round + 1 << ": install_pack " << install.seconds << " s, tools "
                << tools.seconds << " s (curl " << download.seconds << ", sha256sum "
                << digest.seconds << ", unzip " << unpack.seconds << ")\n";
    }
    report("install_pack (ornaway-invoke)", best_install, archive_size);
    report("curl + sha256sum + unzip", best_tools, archive_size);
    // Below 1, install_pack is the faster: 3 s against 4 s prints 0.75.
    std::printf("time ratio install_pack / tools: %.2f\n",
                best_install.seconds / best_tools.seconds);
  } catch (const std::exception& error) {
    std::cerr << "install_pack_benchmark: " << error.what() << "\n";
    status = 1;
  }
  // Reached after an error too, so the server does not outlive the benchmark. Waiting for it to
  // end comes before deleting the files it serves.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fs::remove_all(work);
  return status;
}
