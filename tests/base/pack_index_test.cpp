// The pack index is read from the network: every text that is not exactly the format, and every
// index whose numbers or paths do not hold together, must be refused with a reason.

#include "base/pack_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ornaway::testing {
namespace {

// Sixty-four lower-case hexadecimal digits are the text form of a SHA-256. The two values differ,
// so a reader that mixed up the archive's digest with a file's would fail the comparisons.
const std::string DIGEST_A(64, 'a');
const std::string DIGEST_B(64, 'b');

// The sound index that other tests copy and then spoil. File 0 has its data at 58 to 88, file 1
// begins its header at 88 and ends its data at 127 + 400 = 527, and the directory starts at 900.
// The changed cases below are worked out from these numbers, so a new value here means working
// them out again.
PackIndex sample_index() {
  PackIndex index;
  index.archive_size = 1000;
  index.archive_sha256 = DIGEST_A;
  index.directory_offset = 900;
  // The values stand in the order path, size, sha256, header_offset, data_offset, compressed_size:
  // file 0 is 40 bytes unpacked and 30 in the archive.
  index.files = {{"F-16C/Viper/description.lua", 40, DIGEST_B, 0, 58, 30},
                 {"F-16C/Viper/é b.dds", 500, DIGEST_A, 88, 127, 400}};
  return index;
}

TEST(PackIndex, IsWrittenInItsFormatAndReadBackWhole) {
  const std::string text = write_pack_index(sample_index());
  // The comparison covers the whole text, so member order, the line break after each file, the
  // unescaped é and the closing line break are all part of what the writer must keep.
  EXPECT_EQ(text,
            "{\"format\":\"ornaway-pack-index\",\"version\":1,\"archive\":{\"size\":1000,"
            "\"sha256\":\"" +
                DIGEST_A +
                "\",\"directory_offset\":900},\"files\":[\n"
                "{\"path\":\"F-16C/Viper/description.lua\",\"size\":40,\"sha256\":\"" +
                DIGEST_B +
                "\",\"header_offset\":0,\"data_offset\":58,\"compressed_size\":30},\n"
                "{\"path\":\"F-16C/Viper/é b.dds\",\"size\":500,\"sha256\":\"" +
                DIGEST_A +
                "\",\"header_offset\":88,\"data_offset\":127,\"compressed_size\":400}\n]}\n");
  const auto read = read_pack_index(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, sample_index());

  PackIndex empty = sample_index();
  empty.files.clear();
  // An expected equals a plain index only when it holds a value, so a refusal of the empty file
  // list would fail here as well.
  EXPECT_EQ(read_pack_index(write_pack_index(empty)), empty);
}

TEST(PackIndex, MembersMayComeInAnyOrderAndWithWhiteSpace) {
  // An archive of 22 bytes is the smallest that passes: it is just an end record, and the
  // directory offset may be no more than 22 - 22 = 0.
  const std::string text =
      " { \"files\" : [ ] , \"archive\" : { \"directory_offset\" : 0 , "
      "\"sha256\" : \"" +
      DIGEST_A +
      "\", \"size\" : 22 } , \"version\" : 1 , \"format\" : "
      "\"ornaway-pack-index\" } \n";
  const auto read = read_pack_index(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->archive_size, 22u);
}

struct TextCase {
  std::string label;
  std::string text;
  std::string reason;  // a piece of the error text
};

// Carries the sample's archive numbers without braces or commas around them, so that a case can
// place it among other members or leave it out.
std::string archive_member() {
  return "\"archive\":{\"size\":1000,\"sha256\":\"" + DIGEST_A + "\",\"directory_offset\":900}";
}

// Builds a text with a single file. The members are pasted in as they are, which lets a case drop
// one, repeat one or add an unknown one.
std::string with_file(const std::string& file_members) {
  return "{\"format\":\"ornaway-pack-index\",\"version\":1," + archive_member() + ",\"files\":[{" +
         file_members + "}]}";
}

// The size is pasted in without quotes, so a case can put any JSON value there: -1, 1.5, null or a
// quoted "40". The path is not escaped either, so a quote or backslash in it would break the JSON
// itself.
std::string file_members(const std::string& size = "40", const std::string& path = "A/L/f.dds") {
  return "\"path\":\"" + path + "\",\"size\":" + size + ",\"sha256\":\"" + DIGEST_B +
         "\",\"header_offset\":0,\"data_offset\":58,\"compressed_size\":30";
}

TEST(PackIndex, RefusesEveryTextThatIsNotExactlyTheFormat) {
  const std::string head = "{\"format\":\"ornaway-pack-index\",\"version\":1,";
  // Several texts have more than one fault and so fix which is reported first. An unknown or
  // repeated member, or an unsupported version, is named although the archive and files are
  // missing too. Files are counted from 0, and 18446744073709551616 is 2^64, one more than 64 bits
  // can hold.
  const std::vector<TextCase> cases = {
      {"empty", "", "not JSON at byte"},
      {"not JSON", "{\"format\":", "not JSON at byte"},
      {"trailing text", with_file(file_members()) + "x", "not JSON at byte"},
      {"an array", "[]", "must be a JSON object"},
      {"another format", "{\"format\":\"zchunk\"}", "not a pack index"},
      {"another version", "{\"format\":\"ornaway-pack-index\",\"version\":2}",
       "index version 2 is not supported"},
      {"missing files", head + archive_member() + "}", "lacks the member \"files\""},
      {"missing archive", head + "\"files\":[]}", "lacks the member \"archive\""},
      {"missing format", "{\"version\":1," + archive_member() + ",\"files\":[]}",
       "lacks the member \"format\""},
      {"missing archive digest",
       head + "\"archive\":{\"size\":1000,\"directory_offset\":900},\"files\":[]}",
       "\"archive\" lacks the member \"sha256\""},
      {"unknown member", head + "\"extra\":1}", "unknown member \"extra\""},
      {"repeated member", head + "\"version\":1}", "repeats the member \"version\""},
      {"a file that is not an object",
       head + archive_member() + ",\"files\":[{" + file_members() + "},\"x\"]}",
       "file 1 must be an object"},
      {"a file without its digest",
       with_file("\"path\":\"A/L/f\",\"size\":1,\"header_offset\":0,\"data_offset\":58,"
                 "\"compressed_size\":30"),
       "file 0 lacks the member \"sha256\""},
      {"a file member repeated", with_file(file_members() + ",\"size\":1"),
       "file 0 repeats the member \"size\""},
      {"an unknown file member", with_file(file_members() + ",\"mode\":1"),
       "file 0 has an unknown member \"mode\""},
      {"a negative size", with_file(file_members("-1")), "\"size\" must be an unsigned 64-bit"},
      {"a fraction", with_file(file_members("1.5")), "\"size\" must be an unsigned 64-bit"},
      {"an exponent", with_file(file_members("1e3")), "\"size\" must be an unsigned 64-bit"},
      {"past 64 bits", with_file(file_members("18446744073709551616")),
       "\"size\" must be an unsigned 64-bit"},
      {"a size as text", with_file(file_members("\"40\"")), "\"size\" must be an unsigned 64-bit"},
      {"a null size", with_file(file_members("null")), "\"size\" must be an unsigned 64-bit"},
      {"a nested array", head + "\"files\":[[]]}", "file 0 must be an object"},
      {"an object as the version", "{\"version\":{}}", "\"version\" must be an unsigned 64-bit"},
      {"a sound text whose index is not", with_file(file_members("40", "A/../f")),
       "file 0 \"A/../f\" has a piece that is not a plain name"},
  };
  for (const TextCase& item : cases) {
    const auto read = read_pack_index(item.text);
    ASSERT_FALSE(read) << item.label;
    EXPECT_TRUE(read.error().starts_with("pack index: ")) << item.label << ": " << read.error();
    EXPECT_NE(read.error().find(item.reason), std::string::npos)
        << item.label << ": " << read.error();
  }
  // Most file cases differ from this text in one place; if it were refused itself, they would no
  // longer show what their change does.
  EXPECT_TRUE(read_pack_index(with_file(file_members()))) << "the cases' own base is sound";
}

TEST(PackIndex, RefusesATextLongerThanItsLimitBeforeReadingIt) {
  // One byte over the limit and nothing but spaces. Parsing would report text that is not JSON, so
  // the "longer than" reason shows that the length is checked first.
  const std::string text(MAX_PACK_INDEX_BYTES + 1, ' ');
  const auto read = read_pack_index(text);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("longer than"), std::string::npos) << read.error();
}

TEST(PackIndex, PathsMustNameOneFileTheSameWayOnEverySystem) {
  // A leading dot, a space inside a name and non-ASCII letters are all accepted; nullopt means
  // that no problem was found.
  for (const std::string path :
       {"A/L/f.dds", "readme.txt", "Liveries/x", "A/L/sub folder/é.dds", "A/L/.hidden"}) {
    EXPECT_EQ(pack_index_path_problem(path), std::nullopt) << path;
  }
  // Windows drops a dot or space at the end of a name, so "f." and "f" could meet in one file.
  // Names starting with .ornaway are refused in any folder and any letter case, and so is the
  // short 8.3 form ORNAWA~1.JSO. The bytes C2 85 are valid UTF-8 but encode a control character.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", "has an empty piece"},
      {"/A/L/f", "has an empty piece"},
      {"A/L/", "has an empty piece"},
      {"A//L/f", "has an empty piece"},
      {"A\\L\\f", "holds a backslash"},
      {"A/../f", "not a plain name"},
      {"A/./f", "not a plain name"},
      {"A/L/f.", "not a plain name"},
      {"A/L /f", "not a plain name"},
      {"C:/f", "not a plain name"},
      {"A/L/f\x01", "not a plain name"},
      {"A/L/f\xC2\x85", "not a plain name"},
      {"A/L/\xFF", "is not UTF-8"},
      {".ornaway.json", "not a plain name"},
      {".OrnAway-files/x", "not a plain name"},
      {"ORNAWA~1.JSO", "not a plain name"},
      {"A/L/.ornaway", "not a plain name"},
  };
  for (const auto& [path, reason] : refused) {
    const auto problem = pack_index_path_problem(path);
    ASSERT_TRUE(problem) << path;
    EXPECT_NE(problem->find(reason), std::string::npos) << path << ": " << *problem;
  }
}

TEST(PackIndex, TheNumbersAndPathsOfAnIndexMustHoldTogether) {
  // The change is a plain function pointer, so the lambdas below cannot capture anything; all they
  // work on is the index passed to them.
  struct Case {
    std::string label;
    void (*change)(PackIndex&);
    std::string reason;
  };
  // Limits are tried one step past the edge where possible. The directory may start at 1000 - 22 =
  // 978 at the latest, so 979 fails; file 0 ends at 88, so a header at 87 overlaps it; and 127 +
  // 774 = 901 passes the directory at 900.
  const std::vector<Case> cases = {
      {"archive digest in upper case",
       [](PackIndex& index) { index.archive_sha256 = std::string(64, 'A'); }, "archive's digest"},
      {"file digest too short", [](PackIndex& index) { index.files[1].sha256.pop_back(); },
       "file 1 digest"},
      {"archive smaller than an end record",
       [](PackIndex& index) {
         // With the files gone and the directory at 0, only the archive size is at fault. In
         // unsigned arithmetic 21 - 22 wraps to a huge number, so a limit computed that way would
         // let this through.
         index.archive_size = 21;
         index.directory_offset = 0;
         index.files.clear();
       },
       "central directory lies outside"},
      {"directory past the end", [](PackIndex& index) { index.directory_offset = 979; },
       "central directory lies outside"},
      {"files overlapping", [](PackIndex& index) { index.files[1].header_offset = 87; },
       "file 1 overlaps"},
      {"no room for the local header", [](PackIndex& index) { index.files[0].data_offset = 29; },
       "file 0 has no room for its local header"},
      {"data before its header",
       [](PackIndex& index) {
         index.files[1].header_offset = 200;
         index.files[1].data_offset = 150;
       },
       "file 1 has no room"},
      {"a header longer than a local header can be",
       [](PackIndex& index) {
         // The archive and directory are moved far out so that the data still fits before the
         // directory. A ZIP local header has 30 fixed bytes, then a name and an extra field of at
         // most 65535 bytes each; this offset is one byte beyond that.
         index.archive_size = 1u << 20;
         index.directory_offset = 1u << 19;
         index.files[1].data_offset = 88 + 30 + 2 * 65535 + 1;
       },
       "file 1 has no room"},
      {"data running into the directory",
       [](PackIndex& index) { index.files[1].compressed_size = 774; }, "runs into the central"},
      {"data offset past the directory",
       [](PackIndex& index) {
         // The header has its 30 bytes and the data is empty, yet an offset of 910 is refused
         // because it lies beyond the directory at 900.
         index.files[1].header_offset = 880;
         index.files[1].data_offset = 910;
         index.files[1].compressed_size = 0;
       },
       "runs into the central"},
      {"offsets that would wrap around",
       [](PackIndex& index) {
         index.files[1].data_offset = 127;
         // The sum 127 + (2^64 - 101) wraps to 26 in 64 bits, which would look as if it ended well
         // before the directory at 900.
         index.files[1].compressed_size = ~std::uint64_t{0} - 100;
       },
       "runs into the central"},
      {"one path twice, letter case aside",
       [](PackIndex& index) { index.files[1].path = "f-16c/VIPER/Description.lua"; },
       "stands twice"},
      {"a file that is another's folder",
       [](PackIndex& index) { index.files[1].path = "F-16C/Viper/description.lua/b.dds"; },
       "both a file and a folder"},
      {"a bad path", [](PackIndex& index) { index.files[0].path = "A\\b"; }, "holds a backslash"},
  };
  // Checked first, so that the refusals below come from the change and not from the sample.
  ASSERT_EQ(pack_index_problem(sample_index()), std::nullopt);
  for (const Case& item : cases) {
    PackIndex index = sample_index();
    item.change(index);
    const auto problem = pack_index_problem(index);
    ASSERT_TRUE(problem) << item.label;
    EXPECT_NE(problem->find(item.reason), std::string::npos) << item.label << ": " << *problem;
    // The reader refuses what the writer would write of it.
    EXPECT_FALSE(read_pack_index(write_pack_index(index))) << item.label;
  }
}

TEST(PackIndex, FilesMayTouchEachOtherAndTheDirectory) {
  PackIndex index = sample_index();
  // Starts at 88, exactly where file 0 ends, and the next line leaves the 30 bytes that are the
  // least a local header takes; 87 and 29 are refused in the test above.
  index.files[1].header_offset = index.files[0].end();
  index.files[1].data_offset = index.files[1].header_offset + 30;
  index.files[1].compressed_size = index.directory_offset - index.files[1].data_offset;
  // 1000 - 22 = 978 is the last offset that still leaves room for the end record.
  index.directory_offset = index.archive_size - 22;
  EXPECT_EQ(pack_index_problem(index), std::nullopt);
}

}  // namespace
}  // namespace ornaway::testing
