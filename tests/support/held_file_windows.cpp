/*
 * Holds a read handle whose share mode admits other readers only, so deleting or renaming the file
 * fails until the destructor closes it. CreateFileW reports failure as INVALID_HANDLE_VALUE, not
 * null, so both methods compare against that.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "support/held_file.h"

namespace ornaway::testing {

HeldFile::HeldFile(const std::filesystem::path& file)
    : m_handle(reinterpret_cast<std::intptr_t>(CreateFileW(file.c_str(), GENERIC_READ,
                                                           FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                           FILE_ATTRIBUTE_NORMAL, nullptr))) {
  EXPECT_NE(reinterpret_cast<HANDLE>(m_handle), INVALID_HANDLE_VALUE)
      << "cannot open " << file.string() << ": error " << GetLastError();
}

HeldFile::~HeldFile() {
  const HANDLE handle = reinterpret_cast<HANDLE>(m_handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

}  // namespace ornaway::testing
