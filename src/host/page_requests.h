#pragma once

// How both window hosts answer the webview: which addresses are the program's own page, and what
// a request for one of them gets. Free of any toolkit.

#include <string>
#include <string_view>

#include "host/window_host.h"

namespace ornaway::host {

/// Whether `address` belongs to `origin` ("scheme://host"): the origin alone, or followed by a
/// path, a query or a fragment. "https://own.localhost.example/" is another origin.
bool is_own_page(std::string_view address, std::string_view origin);

struct PageAnswer {
  int status;
  std::string_view reason;
  Resource resource;
};

/// The answer to the webview's request for `address`: the file that `content` holds for its
/// path (query and fragment dropped; the origin alone is its root, "/"), or 404 "Not Found" as
/// plain text for an unknown path, another origin, or a content source that throws.
PageAnswer answer_request(std::string_view address, std::string_view origin,
                          const ContentSource& content);

}  // namespace ornaway::host
