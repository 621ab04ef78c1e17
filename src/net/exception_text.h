#pragma once

// What both HTTP clients report when a body or head callback throws.

#include <exception>
#include <string>

namespace ornaway::net {

/// The text of the exception that ended a transfer from one of its callbacks: "internal error: "
/// and its message, or "internal error" for an exception that is not a std::exception.
std::string exception_text(const std::exception_ptr& exception);

}  // namespace ornaway::net
