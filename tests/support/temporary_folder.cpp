/*
 * Gives a test a scratch folder of its own and helpers that write and read files in binary mode,
 * so bytes come back unchanged. A file that cannot be opened is reported as a test failure, and
 * the test goes on.
 */
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/platform.h"

namespace ornaway::testing {

namespace {
std::atomic<int> counter{0};
}

TemporaryFolder::TemporaryFolder() {
  const auto base = platform::temporary_folder() / "ornaway-tests";
  for (int attempt = 0;; ++attempt) {
    m_path = base / (std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                     "-" + std::to_string(counter++));
    std::error_code error;
    std::filesystem::create_directories(base, error);
    // False on an error and also when the folder already exists, so leaving the loop here proves
    // that this object made the folder and may delete it.
    if (std::filesystem::create_directory(m_path, error)) break;
    if (attempt > 100) throw std::runtime_error("cannot create a temporary folder");
  }
}

TemporaryFolder::~TemporaryFolder() { (void)platform::remove_tree(m_path); }

void write_text(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream output(file, std::ios::binary | std::ios::trunc);
  output.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!output) ADD_FAILURE() << "cannot write " << file;
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  if (!input) {
    ADD_FAILURE() << "cannot read " << file;
    return {};
  }
  std::ostringstream content;
  // An empty file inserts nothing and sets the stream's failbit; str() still returns the empty
  // string.
  content << input.rdbuf();
  return content.str();
}

}  // namespace ornaway::testing
