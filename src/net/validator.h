#pragma once

// What a download may send back in If-Range: the text comes from the server, and a resume
// request is built from it.

#include <string>
#include <string_view>

#include "net/http_get.h"

namespace ornaway::net {

/// A strong entity tag: a quoted run of visible characters other than the quotation mark (bytes
/// 0x80 to 0xFF allowed), not marked weak with "W/". Nothing else: no space, no control
/// character, no line break that would start another header.
bool is_strong_entity_tag(std::string_view text);

/// An HTTP date in the form servers must send: "Sun, 06 Nov 1994 08:49:37 GMT".
bool is_http_date(std::string_view text);

/// Whether `text` may be sent in If-Range.
bool is_range_validator(std::string_view text);

/// What a later range request may send in If-Range to ask for the rest of this answer's body:
/// its strong entity tag, else, when it has no entity tag at all, its Last-Modified date (If-Range
/// never carries a weak tag, nor a date when a tag exists); empty when neither holds.
std::string range_validator(const ResponseHead& head);

}  // namespace ornaway::net
