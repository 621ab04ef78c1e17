#include "core/nlohmann_compact_json.h"

#include <nlohmann/json.hpp>

#include "core/compact_json.h"

namespace ornaway::testing {

std::optional<std::string> nlohmann_compact_json(std::string_view text) {
  // nlohmann::json would skip a byte order mark.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  bool too_deep = false;
  const auto count_depth = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    // `depth` is the number of arrays and objects already open around the one that starts.
    if ((event == nlohmann::json::parse_event_t::object_start ||
         event == nlohmann::json::parse_event_t::array_start) &&
        depth >= core::DEEPEST_ANSWER_NESTING) {
      too_deep = true;
    }
    return true;
  };
  const nlohmann::json parsed = nlohmann::json::parse(text, count_depth, false);
  if (too_deep || parsed.is_discarded()) return std::nullopt;
  return parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ornaway::testing
