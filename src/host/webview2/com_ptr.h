#pragma once

// An owned reference to a COM object, released when it goes (MinGW has no WRL ComPtr).

#include <utility>

#include "host/webview2/win32.h"
// unknwn.h after windows.h: it needs its types.
#include <unknwn.h>

namespace ornaway::host::webview2 {

template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  /// Takes over a reference that the caller owns (as an out-parameter hands it over).
  explicit ComPtr(Interface* owned) : m_pointer(owned) {}
  ComPtr(const ComPtr& other) : m_pointer(other.m_pointer) {
    if (m_pointer != nullptr) m_pointer->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_pointer, other.m_pointer);
    return *this;
  }
  ~ComPtr() {
    if (m_pointer != nullptr) m_pointer->Release();
  }

  /// A reference of its own to an object the caller does not own (an argument of a callback).
  static ComPtr share(Interface* borrowed) {
    if (borrowed != nullptr) borrowed->AddRef();
    return ComPtr(borrowed);
  }

  Interface* get() const { return m_pointer; }
  Interface* operator->() const { return m_pointer; }
  explicit operator bool() const { return m_pointer != nullptr; }
  /// For an out-parameter: drops what is held and gives the slot to fill.
  Interface** put() {
    *this = ComPtr();
    return &m_pointer;
  }

 private:
  Interface* m_pointer = nullptr;
};

}  // namespace ornaway::host::webview2
