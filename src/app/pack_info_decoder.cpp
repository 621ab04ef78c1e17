/*
 * Decodes a pack entry by handing decode_record one table that ties each JSON member name to the
 * PackInfo field that receives it.
 */
#include "app/pack_info_decoder.h"

namespace ornaway::bridge {

Result<core::PackInfo> Decoder<core::PackInfo>::decode(const Json& value) {
  using core::PackInfo;
  // Each Field repeats the C++ type of the record's field, because the member pointer must match
  // it. The std::optional types set the three index members apart from the required ones.
  return decode_record(
      value, "PackInfo", Field<PackInfo, std::int64_t>{"id", &PackInfo::id},
      Field<PackInfo, std::string>{"name", &PackInfo::name},
      Field<PackInfo, std::int64_t>{"version", &PackInfo::version},
      Field<PackInfo, std::string>{"sha256", &PackInfo::sha256},
      Field<PackInfo, std::string>{"url", &PackInfo::url},
      Field<PackInfo, std::vector<std::string>>{"liveries", &PackInfo::liveries},
      Field<PackInfo, std::uint64_t>{"size_bytes", &PackInfo::size_bytes},
      Field<PackInfo, std::optional<std::string>>{"index_url", &PackInfo::index_url},
      Field<PackInfo, std::optional<std::string>>{"index_sha256", &PackInfo::index_sha256},
      Field<PackInfo, std::optional<std::uint64_t>>{"index_size_bytes",
                                                    &PackInfo::index_size_bytes});
}

}  // namespace ornaway::bridge
