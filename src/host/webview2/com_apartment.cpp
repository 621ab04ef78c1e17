/*
 * Enters the apartment on the calling thread and leaves it when the object holding the entry goes.
 */
#include "host/webview2/com_apartment.h"

#include <utility>

#include "host/webview2/system_text.h"
#include "host/webview2/win32.h"
// objbase.h after windows.h: it needs its types.
#include <objbase.h>

namespace ornaway::host::webview2 {

std::expected<ComApartment, std::string> ComApartment::enter() {
  // S_FALSE, for a thread already initialized this way, passes as success and needs its own
  // CoUninitialize.
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(result)) {
    return std::unexpected("COM n'a pu être initialisé : " + hresult_text(result));
  }
  return ComApartment();
}

// The source gives up its mark, so one entry is left once.
ComApartment::ComApartment(ComApartment&& other) noexcept
    : m_entered(std::exchange(other.m_entered, false)) {}

ComApartment::~ComApartment() {
  if (m_entered) CoUninitialize();
}

}  // namespace ornaway::host::webview2
