#pragma once

#include <expected>
#include <string>

namespace ornaway::host::webview2 {

/// The calling thread in COM's single-threaded apartment, which WebView2 and the shell's calls
/// need, for the object's life.
class ComApartment {
 public:
  static std::expected<ComApartment, std::string> enter();
  ComApartment(ComApartment&& other) noexcept;
  ComApartment& operator=(ComApartment&&) = delete;
  ~ComApartment();

 private:
  ComApartment() = default;
  bool m_entered = true;
};

}  // namespace ornaway::host::webview2
