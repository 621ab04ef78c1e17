// The per-file record is read back as written, and any text that is not exactly one is no
// record at all: the packs then keep the state file's whole-folder rules.

#include "core/file_records.h"

#include <gtest/gtest.h>

#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

// Digests in the accepted form, 64 lowercase hexadecimal digits; the same length in capitals is
// refused below.
const std::string A(64, 'a');
const std::string B(64, 'b');

TEST(FileRecords, AreReadBackAsWrittenOnePackALine) {
  // Negative pack ids and versions, a name outside ASCII and an empty folder list must survive the
  // round trip.
  const FileRecords records = {
      {"-3", {2, {{"F-16C/Viper/a.dds", A}, {"F-16C/Viper/é b.dds", B}}, {"F-16C", "F-16C/Viper"}}},
      {"12", {-9, {{"readme.txt", B}}, {}}},
  };
  const std::string text = format_file_records(records);
  // The exact text is fixed: `version` comes last although the struct has it first, and é is
  // written unescaped.
  EXPECT_EQ(text, "{\n\"-3\": {\"files\":{\"F-16C/Viper/a.dds\":\"" + A +
                      "\",\"F-16C/Viper/é b.dds\":\"" + B +
                      "\"},\"folders\":[\"F-16C\",\"F-16C/Viper\"],\"version\":2},\n"
                      "\"12\": {\"files\":{\"readme.txt\":\"" +
                      B + "\"},\"folders\":[],\"version\":-9}\n}\n");
  EXPECT_EQ(parse_file_records(text), records);
  // No packs is still a valid record, which parse_file_records keeps apart from nullopt.
  EXPECT_EQ(parse_file_records(format_file_records({})), FileRecords{});

  testing::TemporaryFolder folder;
  EXPECT_EQ(read_file_records(folder.path()), FileRecords{}) << "no file, no record";
  testing::write_text(file_records_path(folder.path()), text);
  EXPECT_EQ(read_file_records(folder.path()), records);
  // A cut-off file reads as empty records, just as an absent one does.
  testing::write_text(file_records_path(folder.path()), "{");
  EXPECT_EQ(read_file_records(folder.path()), FileRecords{});
}

TEST(FileRecords, AnyTextThatIsNotExactlyARecordIsNone) {
  const auto pack = [](const std::string& files, const std::string& folders = "[]",
                       const std::string& version = "1") {
    return "{\"7\": {\"files\": " + files + ", \"folders\": " + folders +
           ", \"version\": " + version + "}}";
  };
  const std::string good = "{\"A/L/a.dds\": \"" + A + "\"}";
  // The helper's own text must parse, or the refusals below would prove nothing about the part
  // each one changes.
  ASSERT_TRUE(parse_file_records(pack(good)));
  // Position 2 of the helper's text is the digit 7, so replacing it gives the key `x`, which is no
  // pack id. A leading zero, a repeated pack or path, and a path that climbs out, names a drive or
  // is the launcher's own file each make the whole text no record, not just the entry at fault.
  for (const std::string& text : std::vector<std::string>{
           std::string("["),
           std::string("[]"),
           pack(good).replace(2, 1, "x"),
           "{\"07\": {\"files\": {}, \"folders\": [], \"version\": 1}}",
           "{\"7\": {\"files\": {}, \"version\": 1}}",
           "{\"7\": {\"files\": {}, \"folders\": []}}",
           "{\"7\": {\"files\": {}, \"folders\": [], \"version\": 1, \"more\": 1}}",
           "{\"7\": {\"files\": {}, \"folders\": [], \"version\": 1}, "
           "\"7\": {\"files\": {}, \"folders\": [], \"version\": 1}}",
           pack(good, "[]", "1.5"),
           pack(good, "[]", "\"1\""),
           pack("{\"A/L/a.dds\": \"" + A + "\", \"A/L/a.dds\": \"" + A + "\"}"),
           pack("{\"A/L/a.dds\": \"" + std::string(64, 'A') + "\"}"),
           pack("{\"A/L/a.dds\": 5}"),
           pack("{\"A/../a.dds\": \"" + A + "\"}"),
           pack("{\".ornaway.json\": \"" + A + "\"}"),
           pack(good, "[\"C:/x\"]"),
           pack(good, "[1]"),
       }) {
    EXPECT_EQ(parse_file_records(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace ornaway::core
