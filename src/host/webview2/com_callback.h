#pragma once

// Turns a lambda into the COM handler object that WebView2 calls back (the job of WRL's Callback,
// which MinGW lacks). The handler interfaces all have one method, Invoke, whose parameters the
// lambda takes; what the lambda throws is answered E_FAIL, as nothing may unwind into the
// webview.

#include <atomic>
#include <functional>
#include <utility>

#include "host/webview2/com_ptr.h"

namespace ornaway::host::webview2 {

namespace detail {

template <typename Interface, typename Method>
class Callback;

template <typename Interface, typename... Arguments>
class Callback<Interface, HRESULT (Interface::*)(Arguments...)> final : public Interface {
 public:
  Callback(const IID& interface_id, std::function<HRESULT(Arguments...)> function)
      : m_interface_id(interface_id), m_function(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, m_interface_id) || IsEqualIID(id, IID_IUnknown)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
    try {
      return m_function(arguments...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  ~Callback() = default;

  const IID& m_interface_id;
  std::function<HRESULT(Arguments...)> m_function;
  std::atomic<ULONG> m_references = 1;
};

}  // namespace detail

/// The handler object for `Interface` (whose interface identifier is `interface_id`) that calls
/// `function` with Invoke's arguments.
template <typename Interface, typename Function>
ComPtr<Interface> make_callback(const IID& interface_id, Function function) {
  return ComPtr<Interface>(new detail::Callback<Interface, decltype(&Interface::Invoke)>(
      interface_id, std::move(function)));
}

}  // namespace ornaway::host::webview2
