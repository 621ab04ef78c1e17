#pragma once

#include <functional>
#include <string_view>

namespace ornaway::core {

/// Told each named step of a pack action as it is reached ("swapping", "swapped F-16C/Viper",
/// ...). Only tests set one, to stop a process at a chosen point; it must not throw.
using StepObserver = std::function<void(std::string_view step)>;

}  // namespace ornaway::core
