/*
 * Serialises without indentation; the replace handler keeps invalid UTF-8 from throwing.
 */
#include "bridge/json.h"

namespace ornaway::bridge {

std::string to_compact_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace ornaway::bridge
