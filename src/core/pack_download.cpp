/*
 * Downloads a pack's archive into a temporary file, continuing a part kept from an earlier try
 * when it came from the same address, and hands it over only once its SHA-256 digest matches. Each
 * request is one Attempt: on_head decides between continuing and starting afresh, on_chunk hashes,
 * writes and reports the body, and run turns flags and network errors into an outcome.
 * download_pack makes at most two requests, the second from the start. Hashing goes along with the
 * transfer, so a kept part must be hashed before its continuation arrives.
 */
#include "core/pack_download.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "core/sha256.h"
#include "net/content_range.h"
#include "net/validator.h"

namespace ornaway::core {

namespace {

// Lengths announced by a server can be huge; the sum stops at the largest value instead of
// wrapping round to a small one.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The digest of the first `size` bytes of a kept part, or nothing when they cannot be read.
std::optional<Sha256> digest_of_part(platform::File& file, std::uint64_t size) {
  // Reads in blocks of 1 MiB: a part of 2.5 MiB takes two full blocks and one of 0.5 MiB. A short
  // read means the file is not as long as recorded, and the part is then not used.
  auto digest = Sha256::create();
  if (!digest) return std::nullopt;
  std::vector<char> block(1 << 20);
  for (std::uint64_t offset = 0; offset < size;) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - offset));
    const auto read = file.read_at(offset, std::as_writable_bytes(std::span(block.data(), wanted)));
    if (!read || *read != wanted) return std::nullopt;
    digest->update(std::span<const char>(block.data(), wanted));
    offset += wanted;
  }
  return std::move(*digest);
}

// One request for the archive, from the start or from the end of a kept part.
class Attempt {
 public:
  // `restart` means the kept part could not be continued and the caller should ask for the whole
  // file; `failed` ends the download.
  enum class Outcome { finished, restart, failed };

  Attempt(const PackInfo& pack, TemporaryArchive& archive, const ProgressReport& report_progress,
          const ArrivalReport& report_arrival)
      : m_pack(pack),
        m_archive(archive),
        m_report_progress(report_progress),
        m_report_arrival(report_arrival) {}

  /// Runs the request; the digest is in digest() once finished, the text in failure() once failed.
  Outcome run(const KeptPart* resume, const DownloadOptions& options) {
    net::Options request;
    request.stall_limit = options.stall_limit;
    request.cancel = options.cancel;
    if (resume) {
      // If the part cannot be hashed, m_resume stays empty and the request goes out without a
      // range, as for a first download.
      m_digest = digest_of_part(m_archive.file(), resume->size);
      if (m_digest) {
        m_resume = *resume;
        request.range_from = m_resume->size;
        request.if_range = m_resume->validator;
      }
    }
    net::Handlers handlers;
    handlers.on_head = [this](const net::ResponseHead& head) { return on_head(head); };
    handlers.on_chunk = [this](std::span<const char> chunk) { return on_chunk(chunk); };
    const auto received = net::get(m_pack.url, handlers, net::BodyFault::decode, request);
    // Our own flags are looked at before `received`: when a handler stopped the transfer, the
    // reason it noted is the one that counts, not the way the request ended.
    if (m_restart) return Outcome::restart;
    if (m_failure) {
      // Only failures that asked for it delete the file. A refused status or a network fault,
      // further down, does not remove it here, so the bytes already received are not thrown away
      // by this step.
      if (m_discard) m_archive.remove();
      return Outcome::failed;
    }
    if (!received) {
      switch (received.error().stage) {
        case net::FailureStage::request:
          m_failure = "Téléchargement impossible : " + received.error().text;
          break;
        case net::FailureStage::body:
          m_failure = "Téléchargement interrompu : " + received.error().text;
          break;
        case net::FailureStage::stopped:
          m_failure = received.error().text;
          break;
        case net::FailureStage::cancelled:
          m_failure = std::string(CANCELLED_TEXT);
          break;
      }
      return Outcome::failed;
    }
    if (!m_started) {
      m_failure = "Téléchargement impossible : aucune réponse";
      return Outcome::failed;
    }
    return Outcome::finished;
  }

  // Valid once, after `finished`: by then on_head has either kept the digest of the part or put a
  // fresh one in its place.
  std::string digest() { return m_digest->finish(); }
  /// Whether the body continued a kept part that no validator guarded: only the digest can tell
  /// whether the server's file is still the one the part came from.
  bool continued_unguarded() const {
    return m_continued && m_resume && m_resume->validator.empty();
  }
  std::string failure() { return std::move(*m_failure); }

 private:
  bool on_head(const net::ResponseHead& head) {
    // 416 says the requested range starts at or past the end of the server's file. Without a kept
    // part it is an ordinary refusal, handled below.
    if (m_resume && head.status == 416) {  // the kept part is the whole file, or more
      m_restart = true;
      return false;
    }
    if (head.status < 200 || head.status > 299) {
      m_failure = "Le serveur a répondu " + net::status_text(head.status);
      return false;
    }
    if (m_resume && head.status == 206) {
      const auto range = net::read_content_range(head.content_range);
      // The body must start exactly where the part ends: with 300 bytes kept, a range that starts
      // at 200 or 400 would corrupt the file, so it is asked for again in full.
      if (!range || range->first != m_resume->size) {
        m_restart = true;
        return false;
      }
      m_continued = true;
      m_downloaded = m_resume->size;
      // In a 206 answer the content length covers only the rest: 300 bytes kept and 700 announced
      // make a total of 1000. Without a length, the size listed for the pack is used.
      m_total = head.content_length ? saturating_add(m_downloaded, *head.content_length)
                                    : m_pack.size_bytes;
      if (auto moved = m_archive.file().seek(m_downloaded); !moved) {
        return fail("Fichier temporaire : " + moved.error(), true);
      }
    } else {
      // Also taken when a range was asked for but the server sent the whole file, for instance
      // because the validator no longer matched. The digest primed with the kept part must then be
      // replaced, and the file begun again.
      auto digest = Sha256::create();
      if (!digest) return fail(digest.error(), true);
      m_digest = std::move(*digest);
      m_downloaded = 0;
      m_total = head.content_length.value_or(m_pack.size_bytes);
      if (auto started = m_archive.start_empty(); !started) return fail(started.error(), false);
      // Noted before any of the body arrives, so that a transfer cut off midway leaves a part
      // whose address and validator are known.
      m_archive.remember_source(m_pack.url, net::range_validator(head));
    }
    // The announced size is not taken as exact: for a total of 1000 the limit is 1000 + 500 +
    // DOWNLOAD_SLACK. It stops a body that goes on without end from filling the disk.
    m_longest = saturating_add(saturating_add(m_total, m_total / 2), DOWNLOAD_SLACK);
    m_started = true;
    // Tells the listener at once how many bytes are already there, which is more than zero when a
    // part is continued.
    if (m_report_arrival) m_report_arrival(m_archive, m_downloaded);
    return true;
  }

  bool on_chunk(std::span<const char> chunk) {
    if (chunk.size() > m_longest - m_downloaded) {
      return fail("Téléchargement interrompu : le fichier dépasse de loin la taille annoncée (" +
                      std::to_string(m_total) + " octets)",
                  true);
    }
    m_digest->update(chunk);
    if (auto written = m_archive.file().write_all(std::as_bytes(chunk)); !written) {
      return fail(written.error(), true);
    }
    // Counted only after the write succeeded, so the arrival report never announces bytes that are
    // not yet written to the file.
    m_downloaded += chunk.size();
    if (m_report_arrival) m_report_arrival(m_archive, m_downloaded);
    // Progress is reported once more than DOWNLOAD_REPORT_STEP bytes have come since the last
    // report, and whenever the count equals the total, so that a small file also reports its end.
    if (m_downloaded - m_last_report > DOWNLOAD_REPORT_STEP || m_downloaded == m_total) {
      m_report_progress("download", m_downloaded, m_total);
      m_last_report = m_downloaded;
    }
    return true;
  }

  // Ends the transfer with a failure of ours; `discard` removes what was written.
  bool fail(std::string text, bool discard) {
    m_failure = std::move(text);
    m_discard = discard;
    return false;
  }

  const PackInfo& m_pack;
  TemporaryArchive& m_archive;
  const ProgressReport& m_report_progress;
  const ArrivalReport& m_report_arrival;
  std::optional<KeptPart> m_resume;
  std::optional<Sha256> m_digest;
  std::optional<std::string> m_failure;
  bool m_discard = false;
  bool m_restart = false;
  bool m_started = false;
  bool m_continued = false;
  std::uint64_t m_total = 0;
  std::uint64_t m_longest = 0;
  std::uint64_t m_downloaded = 0;
  std::uint64_t m_last_report = 0;
};

}  // namespace

Result<TemporaryArchive> download_pack(const PackInfo& pack, const ProgressReport& report_progress,
                                       const DownloadOptions& options) {
  TemporaryArchive archive = TemporaryArchive::take(pack.id, pack.sha256);
  const std::optional<KeptPart> kept = archive.kept_part();
  // A part from another address is ignored. The pointer leads into `kept`, which must therefore
  // outlive the loop.
  const KeptPart* resume = kept && kept->url == pack.url ? &*kept : nullptr;
  // A second request only when the first, for the rest of a kept part, could not be used.
  for (int round = 0; round < 2; ++round) {
    // A new Attempt for each round, so that no flag, count or digest of the first request reaches
    // the second.
    Attempt attempt(pack, archive, report_progress, options.report_arrival);
    switch (attempt.run(round == 0 ? resume : nullptr, options)) {
      case Attempt::Outcome::restart:
        continue;
      case Attempt::Outcome::failed:
        return std::unexpected(attempt.failure());
      case Attempt::Outcome::finished:
        // Leaves only the switch and goes on to the digest check, whereas `continue` above starts
        // the next round.
        break;
    }
    if (!digest_matches(attempt.digest(), pack.sha256)) {
      // The server's file changed under a part that nothing guarded: once more from the start.
      if (round == 0 && attempt.continued_unguarded()) continue;
      // A whole file with the wrong digest is of no use as a part to continue, so it is deleted
      // rather than kept.
      archive.remove();
      return std::unexpected(std::string(DIGEST_MISMATCH_TEXT));
    }
    // The archive is complete and checked, so it no longer needs the address and validator that
    // serve to continue a part.
    archive.forget_source();
    return archive;
  }
  return std::unexpected(std::string("Téléchargement impossible : le serveur refuse la reprise"));
}

}  // namespace ornaway::core
