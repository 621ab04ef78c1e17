// The launcher as players get it, read back from its file: a 64-bit GUI program whose imports
// are all part of Windows 10, with its icon group, application manifest and version block.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr WORD english_united_states = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033
// The build's ornaway.exe (Z: is the Linux root under Wine).
constexpr wchar_t launcher[] = L"" ORNAWAY_LAUNCHER;

// Maps the launcher as data, so none of its code runs. The handle is kept for the life of the
// process, which keeps the spans given out by resource() valid; a failed load is remembered as
// null and makes each resource look absent.
HMODULE launcher_module() {
  static HMODULE module = LoadLibraryExW(launcher, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return module;
}

// The bytes of a resource of the launcher filed under language 1033; empty when there is none.
std::span<const std::byte> resource(const wchar_t* type, const wchar_t* name) {
  HMODULE module = launcher_module();
  if (module == nullptr) return {};
  // FindResourceExW takes the type before the name, the other way round from FindResourceW.
  HRSRC found = FindResourceExW(module, type, name, english_united_states);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  return {static_cast<const std::byte*>(data), SizeofResource(module, found)};
}

// Copies a T out of the file, since an offset need not be aligned for T. A read that would pass
// the end gives an all-zero value, so a cut-off file fails the signature checks instead of being
// read out of bounds.
template <typename T>
T read_at(const std::vector<char>& file, std::size_t offset) {
  T value{};
  if (offset + sizeof value <= file.size()) std::memcpy(&value, file.data() + offset, sizeof value);
  return value;
}

// The DLLs of a PE32+ file's import directory, in lower case.
std::set<std::string> imported_dlls(const std::vector<char>& file, const IMAGE_NT_HEADERS64& nt,
                                    std::size_t sections_offset) {
  // Turns an address in the loaded image into an offset in the file, through the section that
  // holds it. With a section at address 0x3000 whose data starts at file offset 0x1400, address
  // 0x3010 becomes 0x10 + 0x1400 = 0x1410.
  const auto to_offset = [&](DWORD rva) -> std::size_t {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      const auto section =
          read_at<IMAGE_SECTION_HEADER>(file, sections_offset + i * sizeof(IMAGE_SECTION_HEADER));
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData) {
        return rva - section.VirtualAddress + section.PointerToRawData;
      }
    }
    // An address outside the sections' file data gives the file's size, which ends both loops
    // below before they read anything.
    return file.size();
  };
  std::set<std::string> names;
  const auto& directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (std::size_t at = to_offset(directory.VirtualAddress); at < file.size();
       at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto descriptor = read_at<IMAGE_IMPORT_DESCRIPTOR>(file, at);
    // A descriptor without a name closes the table; the zeros that read_at gives for a descriptor
    // cut off by the end of the file stop the loop too.
    if (descriptor.Name == 0) break;
    std::string name;
    for (std::size_t c = to_offset(descriptor.Name); c < file.size() && file[c] != '\0'; ++c) {
      // The cast to unsigned char comes first because std::tolower is undefined for negative
      // values other than EOF.
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(file[c])));
    }
    names.insert(name);
  }
  return names;
}

TEST(Launcher, IsA64BitGuiProgramImportingOnlyWhatEveryWindows10Has) {
  std::ifstream stream(std::filesystem::path(launcher), std::ios::binary);
  ASSERT_TRUE(stream) << "cannot read " << ORNAWAY_LAUNCHER;
  const std::vector<char> file((std::istreambuf_iterator<char>(stream)),
                               std::istreambuf_iterator<char>());
  const auto dos = read_at<IMAGE_DOS_HEADER>(file, 0);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  const auto nt = read_at<IMAGE_NT_HEADERS64>(file, dos.e_lfanew);
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  // This must hold before the import directory is used: a 32-bit optional header has another
  // layout, so the fields of IMAGE_NT_HEADERS64 would be read from the wrong places.
  ASSERT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  // No console opens beside the window.
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

  // The section table follows the optional header, whose length the file itself states. With
  // e_lfanew 128 and an optional header of 240 bytes, it starts at 128 + 24 + 240 = 392.
  const std::size_t sections = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                               nt.FileHeader.SizeOfOptionalHeader;
  const std::set<std::string> dlls = imported_dlls(file, nt, sections);
  // This also catches an import table that could not be followed: an empty set would pass the loop
  // below unnoticed.
  EXPECT_TRUE(dlls.contains("kernel32.dll"));
  // System DLLs of every Windows 10: no compiler run-time, and the WebView2 loader, shipped
  // beside the program, is loaded at run time rather than imported.
  const std::set<std::string> system = {
      "advapi32.dll", "bcrypt.dll", "comctl32.dll", "dwmapi.dll",   "gdi32.dll",
      "kernel32.dll", "msvcrt.dll", "ole32.dll",    "oleaut32.dll", "shell32.dll",
      "shlwapi.dll",  "user32.dll", "winhttp.dll",  "ws2_32.dll",   "mswsock.dll",
  };
  for (const std::string& dll : dlls) EXPECT_TRUE(system.contains(dll)) << dll;
}

#pragma pack(push, 2)
// The two structs mirror the bytes of the icon group, so their sizes matter: 6 bytes here and 14
// for an entry. Without the packing of 2, the DWORD in the entry would pad it to 16 bytes and
// shift each entry after the first.
struct GroupIconHeader {
  WORD reserved;
  WORD type;  // 1: icons
  WORD count;
};
struct GroupIconEntry {
  BYTE width;  // 0 stands for 256
  BYTE height;
  BYTE color_count;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes_in_resource;
  WORD id;  // of the RT_ICON resource holding the image
};
#pragma pack(pop)

// Walks from the group to its images: each entry names an RT_ICON resource by id, and the entry's
// stated size must match that resource. Six entries make a group of exactly 6 + 6 × 14 = 90 bytes.
TEST(Resources, HoldIconGroup32512WithSixPngImagesFrom16To256Pixels) {
  const auto group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_GE(group.size(), sizeof(GroupIconHeader)) << "no icon group 32512 in language 1033";
  GroupIconHeader header;
  std::memcpy(&header, group.data(), sizeof header);
  EXPECT_EQ(header.type, 1);
  ASSERT_EQ(header.count, 6);
  ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupIconEntry));

  std::vector<int> sides;
  for (std::size_t i = 0; i < header.count; ++i) {
    GroupIconEntry entry;
    std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32);
    // A byte cannot hold 256, so the largest image is stored as 0 and is turned back before the
    // comparison, which also fixes the order of the entries.
    sides.push_back(entry.width == 0 ? 256 : entry.width);
    const auto image = resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    ASSERT_EQ(image.size(), entry.bytes_in_resource) << "image " << entry.id;
    // The PNG signature is 8 bytes long, so a shorter image must stop the test before memcmp reads
    // it.
    ASSERT_GE(image.size(), 8u);
    EXPECT_EQ(std::memcmp(image.data(), "\x89PNG\r\n\x1A\n", 8), 0) << "image " << entry.id;
  }
  EXPECT_EQ(sides, (std::vector<int>{16, 32, 48, 64, 128, 256}));
}

TEST(Resources, HoldAManifestThatOnlyAsksForCommonControls6) {
  const auto bytes = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(bytes.empty()) << "no manifest 1 in language 1033";
  // The resource has a length but no promised terminator, so the string is built from both pointer
  // and size.
  const std::string manifest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (const char* expected :
       {"name=\"Microsoft.Windows.Common-Controls\"", "type=\"win32\"", "version=\"6.0.0.0\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""}) {
    EXPECT_NE(manifest.find(expected), std::string::npos) << expected;
  }
  // A plain text search: "dpiAware" would also be found inside "dpiAwareness", so either setting
  // trips it.
  for (const char* absent : {"requestedExecutionLevel", "dpiAware", "dpiAwareness"}) {
    EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
  }
}

// Reads the launcher's version block afresh for each test. The spans from value() point into
// m_block, so they last only as long as the fixture and while the vector is not resized.
class VersionBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    const DWORD size = GetFileVersionInfoSizeW(launcher, nullptr);
    // A fatal failure in SetUp keeps the test's body from running, so the queries do not meet an
    // empty block.
    ASSERT_NE(size, 0u) << "no version block";
    m_block.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(launcher, 0, size, m_block.data()));
  }

  // The unit of `length` depends on the query: bytes for the root block and the translation, but
  // characters for a string under StringFileInfo. An unknown query gives an empty span.
  std::span<const std::byte> value(const wchar_t* query) {
    void* data = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(m_block.data(), query, &data, &length)) return {};
    return {static_cast<const std::byte*>(data), length};
  }

  // Here the span's size counts wide characters, not bytes, so it is passed on undivided. The
  // count includes the terminator, which is then stripped: "0.3.1" arrives with length 6 and
  // leaves with 5. A missing string gives an empty result.
  std::wstring text(const std::wstring& name) {
    const auto bytes = value((L"\\StringFileInfo\\000004b0\\" + name).c_str());
    std::wstring result(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size());
    while (!result.empty() && result.back() == L'\0') result.pop_back();
    return result;
  }

 private:
  std::vector<std::byte> m_block;
};

// SetUp's calls name no language, so the language is checked through resource(), which asks for
// 1033 alone.
TEST_F(VersionBlock, IsFiledUnderLanguage1033) {
  EXPECT_FALSE(resource(RT_VERSION, MAKEINTRESOURCEW(1)).empty());
}

TEST_F(VersionBlock, HasTheFixedPartOfAnApplicationAtVersion0_3_1_0) {
  const auto bytes = value(L"\\");
  ASSERT_EQ(bytes.size(), sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, bytes.data(), sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two version numbers, the first in the high word: 0 and 3 give 0x00000003, and
  // 1 and 0 give 0x00010000, together 0.3.1.0.
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00000003u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x00010000u);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00000003u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x00010000u);
  EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed.dwFileFlags, 0u);
  EXPECT_EQ(fixed.dwFileOS, 0x00040004u);
  EXPECT_EQ(fixed.dwFileType, 1u);
}

TEST_F(VersionBlock, HasTheFiveStringsAndTheNeutralTranslation) {
  EXPECT_EQ(text(L"FileDescription"), L"Ornaway");
  EXPECT_EQ(text(L"ProductName"), L"Ornaway");
  EXPECT_EQ(text(L"FileVersion"), L"0.3.1");
  EXPECT_EQ(text(L"ProductVersion"), L"0.3.1");
  EXPECT_FALSE(text(L"CompanyName").empty());

  const auto translation = value(L"\\VarFileInfo\\Translation");
  ASSERT_EQ(translation.size(), 4u);
  // The pair is language, then code page: 0 is neutral and 0x04B0 is 1200, UTF-16. It matches the
  // 000004b0 table that text() looks in.
  WORD pair[2];
  std::memcpy(pair, translation.data(), sizeof pair);
  EXPECT_EQ(pair[0], 0x0000);
  EXPECT_EQ(pair[1], 0x04B0);
}

}  // namespace
