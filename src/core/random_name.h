#pragma once

#include <string>

namespace ornaway::core {

/// Sixteen lower-case hexadecimal digits from the system's random source: the unguessable part of
/// the names of the launcher's temporary files and staging folders.
std::string random_name();

}  // namespace ornaway::core
