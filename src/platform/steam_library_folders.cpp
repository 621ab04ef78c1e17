#include "platform/steam_library_folders.h"

#include <algorithm>
#include <cctype>

#include "base/ascii.h"

namespace ornaway::platform {

namespace {

// A key's value: a text, or a block of further pairs.
struct Node {
  std::string key;
  std::string text;
  std::vector<Node> block;
  bool is_block = false;
};

// A hostile file must not exhaust the stack; Steam's own files nest three levels deep.
constexpr int maximum_depth = 64;

class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}

  // The pairs up to the end of the text (depth 0) or up to the closing brace of a block.
  std::optional<std::vector<Node>> pairs(int depth) {
    if (depth > maximum_depth) return std::nullopt;
    std::vector<Node> nodes;
    while (true) {
      skip_blanks();
      if (at_end()) {
        if (depth != 0) return std::nullopt;
        return nodes;
      }
      if (peek() == '}') {
        if (depth == 0) return std::nullopt;
        ++m_position;
        return nodes;
      }
      Node node;
      if (!token(node.key)) return std::nullopt;
      skip_blanks();
      if (at_end()) return std::nullopt;
      if (peek() == '{') {
        ++m_position;
        auto inner = pairs(depth + 1);
        if (!inner) return std::nullopt;
        node.block = std::move(*inner);
        node.is_block = true;
      } else if (!token(node.text)) {
        return std::nullopt;
      }
      skip_condition();
      nodes.push_back(std::move(node));
    }
  }

 private:
  bool at_end() const { return m_position >= m_text.size(); }
  char peek() const { return m_text[m_position]; }

  // White space and `//` comments.
  void skip_blanks() {
    while (!at_end()) {
      if (std::isspace(static_cast<unsigned char>(peek()))) {
        ++m_position;
      } else if (m_text.substr(m_position, 2) == "//") {
        const auto end = m_text.find('\n', m_position);
        m_position = end == std::string_view::npos ? m_text.size() : end + 1;
      } else {
        return;
      }
    }
  }

  // A `[$WIN32]`-style mark after a value: the platform condition it names is not ours to judge.
  void skip_condition() {
    const auto saved = m_position;
    skip_blanks();
    if (!at_end() && peek() == '[') {
      const auto end = m_text.find(']', m_position);
      if (end != std::string_view::npos) {
        m_position = end + 1;
        return;
      }
    }
    m_position = saved;
  }

  // A quoted string (with its escapes undone) or a bare word; false at a brace or a broken quote.
  bool token(std::string& out) {
    if (peek() == '{' || peek() == '}') return false;
    if (peek() != '"') {
      while (!at_end() && !std::isspace(static_cast<unsigned char>(peek())) && peek() != '{' &&
             peek() != '}' && peek() != '"') {
        out.push_back(m_text[m_position++]);
      }
      return true;
    }
    ++m_position;
    while (!at_end()) {
      const char character = m_text[m_position++];
      if (character == '"') return true;
      if (character != '\\' || at_end()) {
        out.push_back(character);
        continue;
      }
      const char escaped = m_text[m_position++];
      switch (escaped) {
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        default:
          out.push_back(escaped);
          break;
      }
    }
    return false;
  }

  std::string_view m_text;
  std::size_t m_position = 0;
};

bool is_number(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::vector<std::string>> steam_library_paths(std::string_view text) {
  auto root = Reader(text).pairs(0);
  if (!root) return std::nullopt;
  std::vector<std::string> paths;
  for (const Node& top : *root) {
    if (!top.is_block || !equal_ignoring_ascii_case(top.key, "libraryfolders")) continue;
    for (const Node& library : top.block) {
      if (!library.is_block) {
        // Before 2021 Steam wrote each extra library as `"1" "/path"`.
        if (is_number(library.key)) paths.push_back(library.text);
        continue;
      }
      for (const Node& member : library.block) {
        if (!member.is_block && equal_ignoring_ascii_case(member.key, "path"))
          paths.push_back(member.text);
      }
    }
  }
  return paths;
}

}  // namespace ornaway::platform
