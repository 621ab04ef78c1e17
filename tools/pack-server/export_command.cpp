/*
 * Runs the export command: parses the arguments, refuses folders that overlap, builds the
 * publication and writes it as a tree of files. Each stage runs only when the one before it
 * succeeded. Results go to standard output and complaints to standard error, so the list of files
 * can be captured by itself.
 */
#include "export_command.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue.h"
#include "static_export.h"

namespace ornaway::pack_server {

namespace {

namespace fs = std::filesystem;

struct ExportOptions {
  fs::path folder;
  fs::path destination;
  std::string public_url;
};

int usage(std::string_view message) {
  std::cerr << "ornaway-pack-server export: " << message << "\n"
            << "usage: ornaway-pack-server export FOLDER OUT --public-url URL\n";
  return 2;
}

// Options and paths may come in any order; the first path is the folder to publish and the second
// the one to write. Trailing slashes are cut from the address because the paths appended to it
// begin with one. On failure the reason is left in error.
std::optional<ExportOptions> parse_options(int count, char** arguments, std::string& error) {
  ExportOptions options;
  std::vector<fs::path> paths;
  for (int i = 0; i < count; ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--public-url") {
      // Tested before the index moves on, so the value is never read past the last argument.
      if (i + 1 == count) {
        error = "--public-url needs a value";
        return std::nullopt;
      }
      options.public_url = arguments[++i];
    } else if (argument.starts_with("--") || paths.size() == 2) {
      error = "unexpected argument " + std::string(argument);
      return std::nullopt;
    } else {
      paths.emplace_back(argument);
    }
  }
  if (paths.size() != 2) {
    error = "expected the folder to publish and the folder to write";
    return std::nullopt;
  }
  while (options.public_url.ends_with('/')) options.public_url.pop_back();
  // The manifest gives each archive's absolute address, so the tree's own address must be known.
  if (!options.public_url.starts_with("http://") && !options.public_url.starts_with("https://")) {
    error = "--public-url needs the http:// or https:// address that OUT will be served at";
    return std::nullopt;
  }
  options.folder = paths[0];
  options.destination = paths[1];
  return options;
}

}  // namespace

int run_export(int argument_count, char** arguments) {
  std::string error;
  const auto options = parse_options(argument_count, arguments, error);
  if (!options) return usage(error);
  // Comes before the build, so overlapping folders are refused without hashing the archives.
  if (auto apart = refuse_overlap(options->folder, options->destination); !apart) {
    std::cerr << "ornaway-pack-server: nothing exported: " << apart.error() << "\n";
    return 1;
  }

  auto publication = build_publication(options->folder, options->public_url, digest_file);
  if (!publication) {
    std::cerr << "ornaway-pack-server: " << publication.error() << "\n";
    return 1;
  }
  // Problems do not stop the export: with one pack of three left out, the other two are written
  // and the status is still 0.
  for (const std::string& problem : publication->problems) {
    std::cerr << "ornaway-pack-server: " << problem << '\n';
  }
  auto files = export_publication(*publication, options->destination);
  if (!files) {
    std::cerr << "ornaway-pack-server: nothing exported: " << files.error() << "\n";
    return 1;
  }
  for (const ExportedFile& file : *files) {
    std::cout << file.path << "  " << file.size << " bytes, " << file.origin << '\n';
  }
  std::cout << publication->archives.size() << " pack(s) exported to "
            << options->destination.string() << ", to be served at " << options->public_url
            << std::endl;
  // The exported file's own name has no extension, so the name to save it under is printed, taken
  // from the catalogue's path and not from the resolved one.
  if (publication->launcher_file) {
    std::cout << "api/download/launcher is the file "
              << launcher_download_name(publication->launcher_named)
              << ": have the web server name it so in a Content-Disposition header" << std::endl;
  }
  return 0;
}

}  // namespace ornaway::pack_server
