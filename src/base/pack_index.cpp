/*
 * Reads, checks and writes the JSON index that tells where each file of a pack archive lies.
 * Reading has two stages: a SAX handler checks the shape and fills the index while the parser
 * runs, then pack_index_problem checks the values against each other once all are known. The
 * writer emits the same members but runs neither stage, so its caller must supply an index that
 * satisfies those checks for the text to be readable again.
 */
#include "base/pack_index.h"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/entry_path.h"
#include "base/livery_reference.h"
#include "base/text_pieces.h"
#include "base/utf8.h"

namespace ornaway {

namespace {

// A local header is 30 bytes, then its name and extra field of at most 65535 bytes each.
constexpr std::uint64_t LOCAL_HEADER_SIZE = 30;
// 30 + 2 * 65535 gives 131100 bytes, the widest gap allowed between a file's header_offset and its
// data_offset.
constexpr std::uint64_t LONGEST_LOCAL_HEADER = LOCAL_HEADER_SIZE + 2 * 0xFFFF;
// The end-of-central-directory record without a comment.
constexpr std::uint64_t END_RECORD_SIZE = 22;

// Upper-case digits are refused, unlike in is_sha256_text, so that a digest has a single spelling
// in an index.
bool is_lower_sha256_text(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char character) {
           return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
         });
}

// Steps over one whole sequence at a time; a negative length marks bytes that do not form one.
bool is_utf8(std::string_view text) {
  while (!text.empty()) {
    const int length = utf8_sequence_length(text);
    if (length < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

std::string json_string(std::string_view text) {
  std::string result = "\"";
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if (character == '"' || character == '\\') {
      result += '\\';
      result += character;
    } else if (byte < 0x20) {
      static constexpr char digits[] = "0123456789abcdef";
      result += "\\u00";
      result += digits[byte >> 4];
      result += digits[byte & 0x0F];
    } else {
      result += character;
    }
  }
  return result + "\"";
}

// --- The reader: a SAX handler that fills the index as the parser goes, so that nothing but the
// index is ever held, and that stops at the first member out of place.

enum class Kind { string, number, object, array };

struct MemberRule {
  std::string_view name;
  Kind kind;
};

// A rule's position in its table is also its bit in m_seen and its value in m_member. The order
// does not bind the JSON, whose members may come in any order.
constexpr std::array<MemberRule, 4> ROOT_MEMBERS{{{"format", Kind::string},
                                                  {"version", Kind::number},
                                                  {"archive", Kind::object},
                                                  {"files", Kind::array}}};
constexpr std::array<MemberRule, 3> ARCHIVE_MEMBERS{
    {{"size", Kind::number}, {"sha256", Kind::string}, {"directory_offset", Kind::number}}};
constexpr std::array<MemberRule, 6> FILE_MEMBERS{{{"path", Kind::string},
                                                  {"size", Kind::number},
                                                  {"sha256", Kind::string},
                                                  {"header_offset", Kind::number},
                                                  {"data_offset", Kind::number},
                                                  {"compressed_size", Kind::number}}};

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::string:
      return "a string";
    case Kind::number:
      return "an unsigned 64-bit integer";
    case Kind::object:
      return "an object";
    case Kind::array:
      return "an array";
  }
  return "";
}

// A state machine driven by the parser's calls. m_place says which container is open, key()
// chooses the rule for the coming value, and the value's handler checks it with take(), then
// stores it and clears m_member. A handler that returns false stops the parse, so later handlers
// can rely on what earlier ones accepted. One reader serves one parse, since nothing resets its
// state.
class IndexReader {
 public:
  using Json = nlohmann::json;

  bool null() { return wrong_value(); }
  bool boolean(bool) { return wrong_value(); }
  // The parser reports non-negative integers through number_unsigned, so a negative number arrives
  // here. An integer too large for 64 bits arrives as a float and is refused there.
  bool number_integer(Json::number_integer_t) { return wrong_value(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return wrong_value(); }
  bool binary(Json::binary_t&) { return wrong_value(); }
  bool number_unsigned(Json::number_unsigned_t number) {
    if (!take(Kind::number)) return false;
    return store_number(number);
  }
  bool string(Json::string_t& text) {
    if (!take(Kind::string)) return false;
    return store_string(std::move(text));
  }

  // An object may open in three places: as the root, as an element of "files", or as the value of
  // "archive". Anywhere else take() refuses it.
  bool start_object(std::size_t) {
    if (m_place == Place::before_root) {
      m_place = Place::root;
      return true;
    }
    if (m_place == Place::files) {
      m_place = Place::file;
      m_seen = 0;
      // The entry is added before its members are read, because the store functions write to
      // files.back() and file_label() counts it.
      m_index.files.emplace_back();
      return true;
    }
    if (!take(Kind::object)) return false;
    m_place = Place::archive;  // the only object member
    m_member = -1;
    // m_seen serves one object at a time, so the root's bits are set aside until the nested object
    // ends. After "format", "version" and "archive" they are 7; without the restore, the root
    // would seem to lack those members.
    m_root_seen = m_seen;
    m_seen = 0;
    return true;
  }

  bool end_object() {
    switch (m_place) {
      case Place::root:
        if (!complete(ROOT_MEMBERS, "the index")) return false;
        m_place = Place::after_root;
        return true;
      case Place::archive:
        if (!complete(ARCHIVE_MEMBERS, "\"archive\"")) return false;
        m_place = Place::root;
        // Brings back the root's bits, so that a repeated "archive" is still noticed and
        // complete() can judge the root.
        m_seen = m_root_seen;
        return true;
      case Place::file:
        if (!complete(FILE_MEMBERS, file_label())) return false;
        m_place = Place::files;
        return true;
      default:
        return fail("unexpected end of an object");
    }
  }

  // An array is accepted only as the value of "files"; one at the root or directly inside "files"
  // finds no pending member and fails in take().
  bool start_array(std::size_t) {
    if (!take(Kind::array)) return false;
    m_place = Place::files;  // the only array member
    // With no member pending, an element that is not an object is refused by take() and reported
    // by its position in the array.
    m_member = -1;
    m_root_seen = m_seen;
    return true;
  }

  bool end_array() {
    if (m_place != Place::files) return fail("unexpected end of an array");
    m_place = Place::root;
    m_seen = m_root_seen;
    return true;
  }

  // Looks the name up among the members allowed in the open object. Both unknown and repeated
  // names stop the parse, so no later value can silently replace an earlier one.
  bool key(Json::string_t& name) {
    const std::span<const MemberRule> rules = rules_here();
    const auto rule = std::ranges::find(rules, std::string_view(name), &MemberRule::name);
    if (rule == rules.end()) {
      return fail(where() + "has an unknown member " + json_string(name));
    }
    // "archive" is rule 2 of the root, so its bit is 1 << 2 = 4.
    const auto bit = 1u << static_cast<unsigned>(rule - rules.begin());
    if ((m_seen & bit) != 0) return fail(where() + "repeats the member " + json_string(name));
    // The bit is set before the value is seen. That is enough for complete(), because a refused
    // value ends the parse before the object can close.
    m_seen |= bit;
    m_member = rule - rules.begin();
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    // A failure of ours stops the parser too; only the first reason is kept.
    if (m_error.empty()) m_error = "not JSON at byte " + std::to_string(position);
    return false;
  }

  const std::string& error() const { return m_error; }
  // Moves the index out, so it is to be called once, after a successful parse.
  PackIndex&& index() && { return std::move(m_index); }

 private:
  enum class Place { before_root, root, archive, files, file, after_root };

  std::span<const MemberRule> rules_here() const {
    switch (m_place) {
      case Place::root:
        return ROOT_MEMBERS;
      case Place::archive:
        return ARCHIVE_MEMBERS;
      case Place::file:
        return FILE_MEMBERS;
      default:
        return {};
    }
  }

  // The file being read, counted from 0 as `pack_index_problem` counts them.
  std::string file_label() const { return "file " + std::to_string(m_index.files.size() - 1); }

  std::string where() const {
    switch (m_place) {
      case Place::archive:
        return "\"archive\" ";
      case Place::file:
        return file_label() + " ";
      default:
        return "the index ";
    }
  }

  bool fail(std::string text) {
    m_error = std::move(text);
    return false;
  }

  // Builds the message for a value that does not fit. The place is tested before m_member, because
  // at the start and directly inside "files" no member is pending and rules_here() is empty.
  bool wrong_value() {
    if (m_place == Place::before_root) return fail("the index must be a JSON object");
    // No entry exists yet for this element, so size() is its number: after two files, the bad
    // element is file 2. file_label() subtracts 1 because its file has already been added.
    if (m_place == Place::files)
      return fail("file " + std::to_string(m_index.files.size()) + " must be an object");
    if (m_member < 0) return fail(where() + "holds a value out of place");
    const MemberRule& rule = rules_here()[static_cast<std::size_t>(m_member)];
    return fail(where() + "member " + json_string(rule.name) + " must be " +
                std::string(kind_name(rule.kind)));
  }

  // Takes the value of the member whose key came last, which must be of `kind`.
  bool take(Kind kind) {
    // This test must come first: -1 cast to an index would read far outside the rules.
    if (m_member < 0) return wrong_value();
    if (rules_here()[static_cast<std::size_t>(m_member)].kind != kind) return wrong_value();
    return true;
  }

  template <std::size_t count>
  bool complete(const std::array<MemberRule, count>& rules, const std::string& label) {
    // Clears the pending member, then looks for the first rule whose bit is missing. A new table
    // must have no more members than unsigned has bits.
    m_member = -1;
    for (std::size_t member = 0; member < count; ++member) {
      if ((m_seen & (1u << member)) == 0) {
        return fail(label + " lacks the member " + json_string(rules[member].name));
      }
    }
    return true;
  }

  // Must follow a successful take(), which guarantees that m_member names a number member of the
  // open object.
  bool store_number(std::uint64_t number) {
    // The name points into a constant table, so it stays valid after m_member is cleared.
    const std::string_view name = rules_here()[static_cast<std::size_t>(m_member)].name;
    m_member = -1;
    if (m_place == Place::root) {  // "version"
      // The version is compared and not kept. Because members may come in any order, files may
      // already have been read when it is refused.
      if (number != PACK_INDEX_VERSION) {
        return fail("index version " + std::to_string(number) + " is not supported");
      }
      return true;
    }
    if (m_place == Place::archive) {
      (name == "size" ? m_index.archive_size : m_index.directory_offset) = number;
      return true;
    }
    PackIndexFile& file = m_index.files.back();
    if (name == "size") {
      file.size = number;
    } else if (name == "header_offset") {
      file.header_offset = number;
    } else if (name == "data_offset") {
      file.data_offset = number;
    } else {
      // What remains is "compressed_size". A number member added to FILE_MEMBERS needs its own
      // branch, or its value would land here.
      file.compressed_size = number;
    }
    return true;
  }

  // The counterpart of store_number for text, under the same condition: take() must have accepted
  // a string first.
  bool store_string(std::string text) {
    const std::string_view name = rules_here()[static_cast<std::size_t>(m_member)].name;
    m_member = -1;
    if (m_place == Place::root) {  // "format"
      if (text != PACK_INDEX_FORMAT)
        return fail("not a pack index (format " + json_string(text) + ")");
      return true;
    }
    if (m_place == Place::archive) {
      m_index.archive_sha256 = std::move(text);
      return true;
    }
    PackIndexFile& file = m_index.files.back();
    (name == "path" ? file.path : file.sha256) = std::move(text);
    return true;
  }

  PackIndex m_index;
  Place m_place = Place::before_root;
  std::ptrdiff_t m_member = -1;  // the rule of the member whose value comes next
  unsigned m_seen = 0;           // members of the current object met so far, one bit each
  unsigned m_root_seen = 0;      // the root's, while inside "archive" or "files"
  std::string m_error;
};

}  // namespace

// Returns the end of a sentence, which the caller completes with the file and its path; nothing
// means that the path may stand in an index.
std::optional<std::string> pack_index_path_problem(std::string_view path) {
  if (!is_utf8(path)) return "is not UTF-8 text";
  if (path.find('\\') != std::string_view::npos) return "holds a backslash";
  // non_empty_pieces drops empty pieces, so they must be caught before the split: "a//b" would
  // otherwise pass as "a" and "b".
  if (path.empty() || path.front() == '/' || path.back() == '/' ||
      path.find("//") != std::string_view::npos) {
    return "has an empty piece";
  }
  const std::vector<std::string_view> pieces = non_empty_pieces(path, "/");
  for (const std::string_view piece : pieces) {
    // is_valid_component accepts "a." and "a ", but Windows drops the trailing dot or space and
    // would write "a", so those endings are refused here. The pieces are not empty, which back()
    // requires.
    if (!is_valid_component(piece) || piece.back() == '.' || piece.back() == ' ') {
      return "has a piece that is not a plain name (" + json_string(piece) + ")";
    }
  }
  if (entry_path_danger(pieces)) return "names one of the launcher's own files";
  return std::nullopt;
}

// Returns the first problem found, or nothing. The archive's own bounds come first because each
// file is measured against directory_offset afterwards.
std::optional<std::string> pack_index_problem(const PackIndex& index) {
  if (!is_lower_sha256_text(index.archive_sha256)) {
    return "the archive's digest is not 64 lower-case hexadecimal digits";
  }
  // The size test guards the subtraction from wrapping below zero. An archive of 100 bytes allows
  // a directory_offset of at most 78, which leaves 22 bytes for the end record.
  if (index.archive_size < END_RECORD_SIZE ||
      index.directory_offset > index.archive_size - END_RECORD_SIZE) {
    return "the central directory lies outside the archive";
  }
  std::uint64_t previous_end = 0;
  for (std::size_t number = 0; number < index.files.size(); ++number) {
    const PackIndexFile& file = index.files[number];
    const std::string label = "file " + std::to_string(number) + " ";
    if (auto problem = pack_index_path_problem(file.path)) {
      return label + json_string(file.path) + " " + *problem;
    }
    if (!is_lower_sha256_text(file.sha256)) {
      return label + "digest is not 64 lower-case hexadecimal digits";
    }
    // Files must be listed in the order of their headers, each starting at or after the end of the
    // one before. Gaps between them are allowed.
    if (file.header_offset < previous_end) return label + "overlaps the file before it";
    // The first comparison keeps the unsigned subtractions from wrapping. For a header at 1000,
    // the data may start from 1030 to 132100.
    if (file.data_offset < file.header_offset ||
        file.data_offset - file.header_offset < LOCAL_HEADER_SIZE ||
        file.data_offset - file.header_offset > LONGEST_LOCAL_HEADER) {
      return label + "has no room for its local header";
    }
    // The room left is found by subtraction, because adding a huge compressed_size to data_offset
    // could wrap round and seem to fit.
    if (file.data_offset > index.directory_offset ||
        file.compressed_size > index.directory_offset - file.data_offset) {
      return label + "runs into the central directory";
    }
    previous_end = file.end();
  }
  // Two paths that differ in letter case alone name one file on Windows, and a file cannot also
  // be the folder of another.
  std::vector<std::string> folded;
  folded.reserve(index.files.size());
  for (const PackIndexFile& file : index.files) folded.push_back(ascii_lower(file.path));
  // Sorting brings equal paths together for the neighbour test and makes the binary search below
  // possible.
  std::ranges::sort(folded);
  for (std::size_t at = 0; at < folded.size(); ++at) {
    if (at + 1 < folded.size() && folded[at] == folded[at + 1]) {
      return "the path " + json_string(folded[at]) + " stands twice (letter case aside)";
    }
    const std::string folder = folded[at] + "/";
    // The next path is not enough to look at: in "a", "a-b", "a/x" the hyphen sorts before the
    // slash, so "a-b" stands between the file "a" and the path inside a folder "a". The search
    // jumps to the first path not below "a/".
    const auto inside = std::ranges::lower_bound(folded, folder);
    if (inside != folded.end() && inside->starts_with(folder)) {
      return "the path " + json_string(folded[at]) + " is both a file and a folder";
    }
  }
  return std::nullopt;
}

// The length is checked before parsing, which bounds the work and the memory that a long text
// could claim. Each error from here starts with "pack index: ".
Result<PackIndex> read_pack_index(std::string_view text) {
  if (text.size() > MAX_PACK_INDEX_BYTES) {
    return std::unexpected("pack index: longer than " + std::to_string(MAX_PACK_INDEX_BYTES) +
                           " bytes");
  }
  IndexReader reader;
  // The parser's default strict mode also refuses anything but white space after the root object.
  if (!nlohmann::json::sax_parse(text, &reader)) {
    return std::unexpected("pack index: " + reader.error());
  }
  PackIndex index = std::move(reader).index();
  // This waits for the whole text because the checks compare members that may come in any order,
  // such as "files" before "archive".
  if (auto problem = pack_index_problem(index)) return std::unexpected("pack index: " + *problem);
  return index;
}

// Gives the same bytes for the same index: the members have a fixed order and each file has its
// own line. The length is not compared with MAX_PACK_INDEX_BYTES here.
std::string write_pack_index(const PackIndex& index) {
  std::string text = "{\"format\":" + json_string(PACK_INDEX_FORMAT) +
                     ",\"version\":" + std::to_string(PACK_INDEX_VERSION) +
                     ",\"archive\":{\"size\":" + std::to_string(index.archive_size) +
                     ",\"sha256\":" + json_string(index.archive_sha256) +
                     ",\"directory_offset\":" + std::to_string(index.directory_offset) +
                     "},\"files\":[";
  bool first = true;
  for (const PackIndexFile& file : index.files) {
    // The separator goes before each entry, so the last has no trailing comma, which JSON forbids,
    // and an empty list still closes correctly.
    text += first ? "\n" : ",\n";
    first = false;
    text += "{\"path\":" + json_string(file.path) + ",\"size\":" + std::to_string(file.size) +
            ",\"sha256\":" + json_string(file.sha256) +
            ",\"header_offset\":" + std::to_string(file.header_offset) +
            ",\"data_offset\":" + std::to_string(file.data_offset) +
            ",\"compressed_size\":" + std::to_string(file.compressed_size) + "}";
  }
  text += "\n]}\n";
  return text;
}

}  // namespace ornaway
