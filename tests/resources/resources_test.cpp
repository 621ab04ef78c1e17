// The executable's resources, read back from this test program, which links the same compiled
// resource script as the launcher: icon group, application manifest and version block.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr WORD english_united_states = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033

// The bytes of a resource filed under language 1033; empty when there is none.
std::span<const std::byte> resource(const wchar_t* type, const wchar_t* name) {
  // A null module means the program of this process, so the lookup reads the resources linked into
  // the test itself.
  HRSRC found = FindResourceExW(nullptr, type, name, english_united_states);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  // The span points into the loaded program: nothing has to be freed, and it stays valid while the
  // program runs.
  return {static_cast<const std::byte*>(data), SizeofResource(nullptr, found)};
}

#pragma pack(push, 2)
struct GroupIconHeader {
  WORD reserved;
  WORD type;  // 1: icons
  WORD count;
};
// Packed to two bytes, an entry takes 14 bytes as it does in the resource; natural alignment would
// pad it to 16 and shift every entry after the first.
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

TEST(Resources, HoldIconGroup32512WithSixPngImagesFrom16To256Pixels) {
  const auto group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_GE(group.size(), sizeof(GroupIconHeader)) << "no icon group 32512 in language 1033";
  GroupIconHeader header;
  std::memcpy(&header, group.data(), sizeof header);
  EXPECT_EQ(header.type, 1);
  ASSERT_EQ(header.count, 6);
  // Six images make 6 + 6 * 14 = 90 bytes. The exact match also keeps the copies in the loop
  // inside the group.
  ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupIconEntry));

  std::vector<int> sides;
  for (std::size_t i = 0; i < header.count; ++i) {
    GroupIconEntry entry;
    std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32);
    sides.push_back(entry.width == 0 ? 256 : entry.width);
    // The group holds only descriptions; each image is a resource of its own, found by the id in
    // its entry.
    const auto image = resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    ASSERT_EQ(image.size(), entry.bytes_in_resource) << "image " << entry.id;
    // Ensures that the comparison with the eight-byte PNG signature does not read past the image.
    ASSERT_GE(image.size(), 8u);
    EXPECT_EQ(std::memcmp(image.data(), "\x89PNG\r\n\x1A\n", 8), 0) << "image " << entry.id;
  }
  EXPECT_EQ(sides, (std::vector<int>{16, 32, 48, 64, 128, 256}));
}

TEST(Resources, HoldAManifestThatOnlyAsksForCommonControls6) {
  const auto bytes = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(bytes.empty()) << "no manifest 1 in language 1033";
  // The length is passed because the resource's bytes need not end in a NUL.
  const std::string manifest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (const char* expected :
       {"name=\"Microsoft.Windows.Common-Controls\"", "type=\"win32\"", "version=\"6.0.0.0\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""}) {
    EXPECT_NE(manifest.find(expected), std::string::npos) << expected;
  }
  // "dpiAware" is also the start of "dpiAwareness", so its search finds either; the separate entry
  // makes the message name the longer one.
  for (const char* absent : {"requestedExecutionLevel", "dpiAware", "dpiAwareness"}) {
    EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
  }
}

// Loads this program's version block afresh for each test. The spans that value() returns point
// into m_block and are valid only as long as it is neither resized nor destroyed.
class VersionBlock : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no query is made on a block that was
  // not filled.
  void SetUp() override {
    wchar_t program[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    const DWORD size = GetFileVersionInfoSizeW(program, nullptr);
    ASSERT_NE(size, 0u) << "no version block";
    m_block.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(program, 0, size, m_block.data()));
  }

  // The unit of the length depends on the query: bytes for the fixed part and the translation,
  // characters for a string.
  std::span<const std::byte> value(const wchar_t* query) {
    void* data = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(m_block.data(), query, &data, &length)) return {};
    return {static_cast<const std::byte*>(data), length};
  }

  // The table's name joins the two words that the translation test expects, 0000 and 04b0, as hex
  // digits.
  std::wstring text(const std::wstring& name) {
    // For a string, bytes.size() already counts characters, so it is not divided by the size of
    // wchar_t. A count of 8 for "Ornaway" includes its terminator, which the loop trims to leave
    // 7.
    const auto bytes = value((L"\\StringFileInfo\\000004b0\\" + name).c_str());
    std::wstring result(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size());
    while (!result.empty() && result.back() == L'\0') result.pop_back();
    return result;
  }

 private:
  std::vector<std::byte> m_block;
};

TEST_F(VersionBlock, IsFiledUnderLanguage1033) {
  EXPECT_FALSE(resource(RT_VERSION, MAKEINTRESOURCEW(1)).empty());
}

TEST_F(VersionBlock, HasTheFixedPartOfAnApplicationAtVersion0_3_1_0) {
  const auto bytes = value(L"\\");
  ASSERT_EQ(bytes.size(), sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, bytes.data(), sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  // Each half packs two version numbers, 16 bits apiece: 0.3 gives 0x00000003 and 1.0 gives
  // 0x00010000.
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
  // Four bytes are exactly one pair of language and code page, so a second translation would fail
  // here.
  ASSERT_EQ(translation.size(), 4u);
  WORD pair[2];
  std::memcpy(pair, translation.data(), sizeof pair);
  EXPECT_EQ(pair[0], 0x0000);
  EXPECT_EQ(pair[1], 0x04B0);
}

}  // namespace
