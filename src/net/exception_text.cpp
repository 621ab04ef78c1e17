/*
 * Turns a stored exception into text by rethrowing it and catching it by type.
 */
#include "net/exception_text.h"

namespace ornaway::net {

std::string exception_text(const std::exception_ptr& exception) {
  try {
    // The pointer must not be null: rethrowing a null one is undefined.
    std::rethrow_exception(exception);
  } catch (const std::exception& error) {
    return std::string("internal error: ") + error.what();
  } catch (...) {
  }
  return "internal error";
}

}  // namespace ornaway::net
