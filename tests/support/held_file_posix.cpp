/*
 * Keeps a read-only descriptor open for the object's lifetime; a failed open is reported to the
 * test, and nothing is closed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/held_file.h"

namespace ornaway::testing {

HeldFile::HeldFile(const std::filesystem::path& file)
    : m_handle(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
  EXPECT_GE(m_handle, 0) << "cannot open " << file;
}

HeldFile::~HeldFile() {
  if (m_handle >= 0) close(static_cast<int>(m_handle));
}

}  // namespace ornaway::testing
