#include "core/server_queries.h"

#include "net/http_get.h"

namespace ornaway::core {

namespace {

// Deeper nesting than any manifest needs; the limit keeps a hostile answer from exhausting the
// stack when the value is copied or written out.
constexpr int deepest_nesting = 128;

enum class QueryFault { no_response, status, body };

struct QueryFailure {
  QueryFault fault;
  std::string text;
};

std::string endpoint(std::string_view base_url, std::string_view path) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url) + std::string(path);
}

// One GET whose whole body, on a success status, is read as JSON.
std::expected<Json, QueryFailure> get_json(const std::string& url, const net::Options& options) {
  long status = 0;
  std::string body;
  bool too_long = false;
  const net::Handlers handlers{[&](const net::ResponseHead& head) {
                                 status = head.status;
                                 return status >= 200 && status <= 299;
                               },
                               [&](std::span<const char> chunk) {
                                 if (chunk.size() > LONGEST_ANSWER - body.size()) {
                                   too_long = true;
                                   return false;
                                 }
                                 body.append(chunk.data(), chunk.size());
                                 return true;
                               }};
  net::Options request;
  request.stall_limit = options.stall_limit;
  if (auto fetched = net::get(url, handlers, net::BodyFault::read, request); !fetched) {
    if (too_long) {
      return std::unexpected(QueryFailure{QueryFault::body, std::string(ANSWER_TOO_LONG_TEXT)});
    }
    const QueryFault fault = fetched.error().stage == net::FailureStage::request
                                 ? QueryFault::no_response
                                 : QueryFault::body;
    return std::unexpected(QueryFailure{fault, std::move(fetched.error().text)});
  }
  if (status < 200 || status > 299) {
    return std::unexpected(QueryFailure{QueryFault::status, net::status_text(status)});
  }
  auto value = parse_server_json(body);
  if (!value)
    return std::unexpected(QueryFailure{QueryFault::body, "error decoding response body"});
  return std::move(*value);
}

}  // namespace

namespace {

// Whether some array or object of `text` opens `deepest_nesting` levels down or deeper, strings
// left aside. A plain scan is many times faster than a parse callback that counts the same.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\') {
        ++at;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (depth >= deepest_nesting) return true;
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

// The parsed value as the bridge's JSON, its strings and members moved rather than copied.
// std::map gives the members in byte order of their keys, without repeats: they are appended.
Json to_bridge_json(nlohmann::json&& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::object: {
      Json object = Json::object();
      auto& members = object.get_ref<Json::object_t&>();
      auto& parsed = value.get_ref<nlohmann::json::object_t&>();
      members.reserve(parsed.size());
      for (auto& [key, member] : parsed)
        members.emplace_back(key, to_bridge_json(std::move(member)));
      return object;
    }
    case Type::array: {
      Json array = Json::array();
      auto& elements = array.get_ref<Json::array_t&>();
      auto& parsed = value.get_ref<nlohmann::json::array_t&>();
      elements.reserve(parsed.size());
      for (auto& element : parsed) elements.push_back(to_bridge_json(std::move(element)));
      return array;
    }
    case Type::string:
      return Json(std::move(value.get_ref<std::string&>()));
    default:  // null, booleans and numbers: nothing to move
      return Json(value);
  }
}

}  // namespace

std::optional<Json> parse_server_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // Deeper nesting would exhaust the stack when the value is copied or written out.
  if (nests_too_deep(text)) return std::nullopt;
  // nlohmann::json keeps object members in a std::map: byte order of the keys, and a repeated
  // key is overwritten by its later value.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return to_bridge_json(std::move(parsed));
}

Result<Json> fetch_manifest(std::string_view base_url, const net::Options& options) {
  auto manifest = get_json(endpoint(base_url, "/api/manifest"), options);
  if (manifest) return std::move(*manifest);
  switch (manifest.error().fault) {
    case QueryFault::no_response:
      return std::unexpected("Serveur injoignable : " + manifest.error().text);
    case QueryFault::status:
      return std::unexpected("Le serveur a répondu " + manifest.error().text);
    case QueryFault::body:
      break;
  }
  return std::unexpected("Manifest invalide : " + manifest.error().text);
}

Result<Json> fetch_launcher_version(std::string_view base_url, const net::Options& options) {
  auto version = get_json(endpoint(base_url, "/api/launcher/version"), options);
  if (version) return std::move(*version);
  if (version.error().fault == QueryFault::status) {
    return std::unexpected("Le serveur a répondu " + version.error().text);
  }
  return std::unexpected(std::move(version.error().text));
}

}  // namespace ornaway::core
