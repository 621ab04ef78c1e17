/*
 * Declines the file size cap with a reason for skipping; a FileSizeLimit made here caps nothing.
 */
#include "support/file_size_limit.h"

namespace ornaway::testing {

std::optional<std::string> why_no_file_size_limit() {
  return "Windows has no limit on the size of the files one process writes";
}

FileSizeLimit::FileSizeLimit(std::uint64_t) {}

FileSizeLimit::~FileSizeLimit() = default;

}  // namespace ornaway::testing
