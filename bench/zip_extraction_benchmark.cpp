// Extraction throughput and peak memory: extract_zip against Info-ZIP unzip and bsdtar on the
// same packs, each run as a child process so that its wall time and peak resident memory are its
// own. A ~300 MB DEFLATE pack of livery-like files compares the three; smaller packs, one per
// method, show each decoder's throughput; the small DEFLATE pack beside the large one shows that
// memory does not grow with a pack's size.
//
// Packs are built once into $ORNAWAY_BENCH_DIR (default: the temporary folder) and reused.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "core/extract_zip.h"
#include "platform/platform.h"
#include "zip-writer/zip_writer.h"

// Measures extraction by starting each tool as a child process and taking its times and peak
// memory from the system when it is reaped. The program plays two parts: started normally it
// registers and runs the benchmarks, and started with `--extract` it is itself the child that
// calls extract_zip. `packs` builds the archives on its first call and records their unpacked
// sizes in a marker file, which later runs read instead of building again. Benchmarks refer to
// packs by position, so the order of that list matters.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace writer = ornaway::zip_writer;

// Set by main before the benchmarks run; `command` uses it to start this same program again in its
// child mode.
fs::path self_path;

// A default Run means failure: `run` returns one when the program cannot be started.
struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  ///< user and system time: what a busy machine disturbs least
  long peak_rss_kib = 0;
  bool succeeded = false;
};

// Runs a program in `folder`, its output discarded, and measures it.
Run run(const std::vector<std::string>& arguments, const fs::path& folder) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the folder for the child only. Relative paths such as "../stored.zip" resolve against
  // it, and this program's own current folder stays as it was.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  // The `p` variant searches PATH, so the tools can be given by bare name.
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) return {};
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  // Gives the usage of this one child. getrusage with RUSAGE_CHILDREN would give the largest peak
  // of all the children so far, so a small tool would inherit a big one's figure.
  wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return {elapsed.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss,
          WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Ends the whole program, since no figure would mean anything without the packs.
void require(bool condition, const std::string& what) {
  if (!condition) {
    std::cerr << "benchmark set-up failed: " << what << "\n";
    std::exit(1);
  }
}

// How much of a texture is noise: livery-like packs mix photographs and flat areas; the
// install benchmark's pack has the smoother textures of uncompressed DDS (about 3.4:1 in DEFLATE).
enum class Grain { mixed, smooth };

// Livery-like content: DDS-like textures of limited entropy with flat areas, photographs that do
// not compress, and Lua descriptions that compress very well.
std::string texture(std::mt19937& random, std::size_t size, Grain grain = Grain::mixed) {
  std::string bytes(size, '\0');
  std::size_t at = 0;
  // Of every `kinds` runs, `flat` are a flat colour, one is noise, the others a gradient with a
  // little noise in each byte.
  const unsigned kinds = grain == Grain::mixed ? 4 : 24;
  const unsigned flat = grain == Grain::mixed ? 1 : 10;
  const unsigned grain_mask = grain == Grain::mixed ? 0x0F : 0x03;
  while (at < size) {
    const std::size_t run = std::min<std::size_t>(size - at, 4096 + random() % 65536);
    const unsigned kind = random() % kinds;
    if (kind < flat) {
      std::fill_n(bytes.begin() + at, run, static_cast<char>(random()));
    } else if (kind == flat) {
      for (std::size_t i = 0; i < run; ++i) bytes[at + i] = static_cast<char>(random());
    } else {
      for (std::size_t i = 0; i < run; ++i) {
        bytes[at + i] = static_cast<char>(((at + i) / 64) + (random() & grain_mask));
      }
    }
    at += run;
  }
  return bytes;
}

std::string description(int livery) {
  std::string text = "livery = {\n";
  for (int i = 0; i < 60; ++i) {
    text += "  {\"F16_bl50_Main_" + std::to_string(i) + "\", 0, \"livery_" +
            std::to_string(livery) + "_" + std::to_string(i) + "\", false};\n";
  }
  return text + "}\nname = \"Escadrille " + std::to_string(livery) + "\"\n";
}

void write_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream output(file, std::ios::binary | std::ios::trunc);
  output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  require(static_cast<bool>(output), "writing " + file.string());
}

// Writes `livery_count` liveries of 13 files (~20 MB) under `root`/Liveries.
void write_liveries(const fs::path& root, int livery_count, Grain grain = Grain::mixed) {
  std::mt19937 random(2024);
  for (int livery = 0; livery < livery_count; ++livery) {
    const fs::path folder =
        root / "Liveries" / "F-16C_50" / ("Escadrille " + std::to_string(livery));
    write_file(folder / "description.lua", description(livery));
    for (int i = 0; i < 10; ++i) {
      write_file(folder / ("texture_" + std::to_string(i) + ".dds"),
                 texture(random, 1'000'000 + random() % 2'000'000, grain));
    }
    std::string photo(grain == Grain::mixed ? 300'000 + random() % 300'000 : 100'000, '\0');
    for (char& byte : photo) byte = static_cast<char>(random());
    write_file(folder / "preview.png", photo);
    write_file(folder / "roughmet.dds", std::string(2'097'152, '\x7f'));
  }
}

// Adds up the files' lengths, not the disk blocks they take. This is the byte count on which the
// throughput rests.
std::uint64_t tree_size(const fs::path& root) {
  std::uint64_t size = 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) size += item.file_size();
  }
  return size;
}

// A pack of Zstandard entries, which no Debian tool writes.
void write_zstandard_pack(const fs::path& source, const fs::path& pack) {
  writer::Writer zip(pack);
  std::vector<fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(source / "Liveries")) {
    if (item.is_regular_file()) files.push_back(item.path());
  }
  // Folder iteration has no set order; sorting gives the entries the same order at every build.
  std::ranges::sort(files);
  for (const fs::path& file : files) {
    std::ifstream input(file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // Names are relative to `source` and so begin with "Liveries/", as in the packs that the other
    // tools make.
    zip.add({.name = file.lexically_relative(source).generic_string(),
             .data = data,
             .method = writer::zstandard});
  }
  zip.finish();
}

struct Pack {
  std::string label;
  fs::path file;
  std::uint64_t uncompressed_size = 0;
};

// The position in `packs` is the index that `register_benchmarks` passes to `extraction`.
struct Packs {
  fs::path folder;
  std::vector<Pack> packs;
};

const Packs& packs() {
  static const Packs built = [] {
    const char* configured = std::getenv("ORNAWAY_BENCH_DIR");
    const fs::path folder =
        configured ? fs::path(configured) : ornaway::platform::temporary_folder() / "ornaway-bench";
    const fs::path large = folder / "large", small = folder / "small";
    const fs::path ready = folder / "packs-ready";
    if (!fs::exists(ready)) {
      std::cerr << "building the packs in " << folder << " (once)...\n";
      fs::remove_all(folder);
      write_liveries(large, 15);  // ~300 MB, 195 files
      write_liveries(small, 3);   // ~60 MB
      require(run({"zip", "-q", "-r", "../deflate-500MB.zip", "Liveries"}, large).succeeded, "zip");
      const std::vector<std::pair<std::string, std::vector<std::string>>> per_method = {
          {"stored", {"zip", "-q", "-r", "-0", "../stored.zip", "Liveries"}},
          {"deflate", {"zip", "-q", "-r", "../deflate.zip", "Liveries"}},
          {"deflate64", {"7zz", "a", "-tzip", "-mm=Deflate64", "../deflate64.zip", "Liveries"}},
          {"bzip2", {"zip", "-q", "-r", "-Z", "bzip2", "../bzip2.zip", "Liveries"}},
          {"lzma", {"7zz", "a", "-tzip", "-mm=LZMA", "../lzma.zip", "Liveries"}},
          {"xz", {"7zz", "a", "-tzip", "-mm=XZ", "../xz.zip", "Liveries"}},
      };
      for (const auto& [label, command] : per_method) {
        require(run(command, small).succeeded, label);
      }
      write_zstandard_pack(small, folder / "zstd.zip");
      write_file(ready, std::to_string(tree_size(large)) + " " + std::to_string(tree_size(small)));
      // The packs and their sizes are all that later runs need.
      fs::remove_all(large);
      fs::remove_all(small);
    }
    // The install benchmark's pack: ~115 MB of smoother textures, about 34 MB in DEFLATE.
    const fs::path install_ready = folder / "install-pack-ready";
    if (!fs::exists(install_ready)) {
      const fs::path install = folder / "install";
      fs::remove_all(install);
      write_liveries(install, 5, Grain::smooth);
      require(run({"zip", "-q", "-r", "../deflate-install.zip", "Liveries"}, install).succeeded,
              "zip");
      write_file(install_ready, std::to_string(tree_size(install)));
      fs::remove_all(install);
    }
    std::ifstream sizes(ready);
    std::uint64_t large_size = 0, small_size = 0;
    sizes >> large_size >> small_size;
    Packs result{folder, {{"deflate-500MB", folder / "deflate-500MB.zip", large_size}}};
    for (const char* label : {"stored", "deflate", "deflate64", "bzip2", "lzma", "xz", "zstd"}) {
      result.packs.push_back({label, folder / (std::string(label) + ".zip"), small_size});
    }
    return result;
  }();
  return built;
}

enum class Tool { extract_zip, unzip, bsdtar };

std::vector<std::string> command(Tool tool, const fs::path& pack, const fs::path& destination) {
  switch (tool) {
    case Tool::extract_zip:
      return {self_path.string(), "--extract", pack.string(), destination.string()};
    case Tool::unzip:
      return {"unzip", "-q", "-o", pack.string(), "-d", destination.string()};
    case Tool::bsdtar:
      return {"bsdtar", "-x", "-f", pack.string(), "-C", destination.string()};
  }
  return {};
}

// Extracts one pack with one tool, into an empty folder each time. Only the child's run is timed:
// emptying the folder falls outside the time handed to the library.
void extraction(benchmark::State& state, std::size_t pack_index, Tool tool) {
  const Pack& pack = packs().packs[pack_index];
  const fs::path destination = packs().folder / "out";
  long peak_rss_kib = 0;
  double cpu_seconds = 0;
  for (auto _ : state) {
    fs::remove_all(destination);
    fs::create_directories(destination);
    const Run result = run(command(tool, pack.file, destination), packs().folder);
    if (!result.succeeded) {
      // A tool that does not know a pack's method ends up here; its row shows an error and the
      // other benchmarks go on.
      state.SkipWithError("the tool cannot extract this pack");
      break;
    }
    // Goes with UseManualTime: the library takes this value in place of its own clock.
    state.SetIterationTime(result.seconds);
    cpu_seconds += result.cpu_seconds;
    // Memory keeps the worst iteration, while the CPU time is summed here and averaged below.
    peak_rss_kib = std::max(peak_rss_kib, result.peak_rss_kib);
  }
  fs::remove_all(destination);
  // Counts unpacked bytes, so packs of different methods compare by what they deliver and not by
  // their compressed size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pack.uncompressed_size));
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib) / 1024.0;
  state.counters["cpu_s"] =
      state.iterations() > 0 ? cpu_seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["pack_MB"] = static_cast<double>(pack.uncompressed_size) / 1e6;
}

void register_benchmarks() {
  const std::vector<std::pair<const char*, Tool>> tools = {
      {"extract_zip", Tool::extract_zip}, {"unzip", Tool::unzip}, {"bsdtar", Tool::bsdtar}};
  // Must keep the order of the list that `packs` builds, since only the index links a label to its
  // file. The names are repeated here because registration comes before the packs are built.
  const std::vector<const char*> labels = {"deflate-500MB", "stored", "deflate", "deflate64",
                                           "bzip2",         "lzma",   "xz",      "zstd"};
  for (std::size_t index = 0; index < labels.size(); ++index) {
    for (const auto& [name, tool] : tools) {
      // The lambda runs long after this loop has ended, so it captures the index and the tool by
      // value. The large pack gets 3 iterations and the others 5.
      benchmark::RegisterBenchmark(
          (std::string(labels[index]) + "/" + name).c_str(),
          [index, tool](benchmark::State& state) { extraction(state, index, tool); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(index == 0 ? 3 : 5);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The child mode: one extraction, measured from outside by the parent.
  if (argc == 4 && std::string(argv[1]) == "--extract") {
    auto result = ornaway::core::extract_zip(argv[2], argv[3]);
    if (!result) {
      std::cerr << result.error() << "\n";
      // The parent sees only the exit code: anything but 0 makes its Run unsuccessful.
      return 1;
    }
    return 0;
  }
  // An absolute path, because the children start in the packs' folder and not in the current one.
  self_path = fs::canonical("/proc/self/exe");
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  packs();  // built before any timing starts
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
