/*
 * Reads a pack's index into memory and passes it through a chain of checks: HTTP status, exact
 * length, SHA-256, parsing, then the archive digest it names. The handlers can only stop the
 * transfer, so they leave the reason in locals, which the code after net::get turns into the error
 * text.
 */
#include "core/pack_index_fetch.h"

#include "base/hex_text.h"
#include "core/sha256.h"

namespace ornaway::core {

bool names_an_index(const PackInfo& pack) {
  return pack.index_url && pack.index_sha256 && pack.index_size_bytes &&
         *pack.index_size_bytes <= MAX_PACK_INDEX_BYTES;
}

Result<PackIndex> fetch_pack_index(const PackInfo& pack, std::chrono::milliseconds stall_limit) {
  if (!names_an_index(pack)) {
    return std::unexpected(std::string(INDEX_INVALID_TEXT) + "le manifest n'en donne pas");
  }
  const std::uint64_t size = *pack.index_size_bytes;
  const auto invalid = [](std::string detail) {
    return std::unexpected(std::string(INDEX_INVALID_TEXT) + detail);
  };
  long status = 0;
  bool too_long = false;
  std::string text;
  net::Handlers handlers;
  handlers.on_head = [&](const net::ResponseHead& head) {
    status = head.status;
    if (status < 200 || status > 299) return false;
    // names_an_index has bounded the size by MAX_PACK_INDEX_BYTES, so the manifest cannot make
    // this reserve more.
    text.reserve(static_cast<std::size_t>(size));
    return true;
  };
  handlers.on_chunk = [&](std::span<const char> chunk) {
    // The text never grows past `size`, so the subtraction cannot wrap: with 90 of 100 bytes held,
    // a chunk of 10 fits and one of 11 stops the transfer.
    if (chunk.size() > size - text.size()) {
      too_long = true;
      return false;
    }
    text.append(chunk.data(), chunk.size());
    return true;
  };
  net::Options options;
  options.stall_limit = stall_limit;
  const auto fetched = net::get(*pack.index_url, handlers, net::BodyFault::read, options);
  // Tested before `fetched`, so that a body on_chunk stopped is reported as invalid, not as an
  // unreachable server.
  if (too_long) return invalid("plus long que les " + std::to_string(size) + " octets annoncés");
  if (!fetched) return std::unexpected(std::string(INDEX_UNREACHABLE_TEXT) + fetched.error().text);
  if (status < 200 || status > 299) {
    return std::unexpected(std::string(INDEX_UNREACHABLE_TEXT) + "le serveur a répondu " +
                           net::status_text(status));
  }
  // A longer body has already been refused, so this catches a shorter one.
  if (text.size() != size) {
    return invalid(std::to_string(text.size()) + " octets au lieu des " + std::to_string(size) +
                   " annoncés");
  }
  auto digest = Sha256::create();
  if (!digest) return invalid(digest.error());
  digest->update(text);
  if (!digest_matches(digest->finish(), *pack.index_sha256)) {
    return invalid("son empreinte SHA-256 n'est pas celle du manifest");
  }
  auto index = read_pack_index(text);
  if (!index) return invalid(index.error());
  if (!digest_matches(index->archive_sha256, pack.sha256)) {
    return invalid("il décrit une autre archive que celle du manifest");
  }
  return index;
}

}  // namespace ornaway::core
