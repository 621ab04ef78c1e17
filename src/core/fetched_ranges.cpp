/*
 * Fetches byte ranges of a remote archive into one temporary file, then serves reads at archive
 * offsets from that file. `fetch_ranges` runs one request per range through `RangeFetch`, whose
 * handlers check the answer's head before they append its body. A range becomes a `Piece` only
 * once it has arrived whole, and `read_at` later searches those pieces by their place in the
 * archive. The search needs them in ascending order, which `fetch_ranges` enforces as it goes.
 */
#include "core/fetched_ranges.h"

#include <algorithm>

#include "core/random_name.h"
#include "net/content_range.h"
#include "net/validator.h"

namespace ornaway::core {

namespace {

// For failures that a whole download would not get round: the flag stays false, so the caller is
// not told to fall back.
std::unexpected<RangeFetchFailure> range_failure(std::string text) {
  return std::unexpected(RangeFetchFailure{false, std::move(text)});
}

}  // namespace

// The file is closed first because some systems refuse to remove one that is open. Both results
// are dropped, as a destructor has no way to return them.
FetchedRanges::~FetchedRanges() {
  (void)m_file.close();
  (void)platform::remove_file(m_path);
}

// Pieces never touch each other, so a read that runs past the end of one fails at the gap. With
// pieces 0 to 100 and 200 to 300 (ends excluded), 20 bytes asked at 90 copy 10, then fail at 100.
// At or past the archive's end the result is 0 bytes, not a failure.
Result<std::size_t> FetchedRanges::read_at(std::uint64_t offset, std::span<std::byte> buffer) {
  std::size_t done = 0;
  while (done < buffer.size() && offset < m_archive_size) {
    // The piece that holds `offset`: the last one that starts at or before it.
    const auto after = std::ranges::upper_bound(
        m_pieces, offset, {}, [](const Piece& piece) { return piece.span.first; });
    // No piece starts at or before `offset`, or the nearest one ends before reaching it.
    if (after == m_pieces.begin() || offset >= std::prev(after)->span.end) {
      return std::unexpected("byte " + std::to_string(offset) + " of the archive was not fetched");
    }
    const Piece& piece = *std::prev(after);
    const auto wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size() - done, piece.span.end - offset));
    // From archive offset to file offset: in a piece that covers 200 to 300 and is stored at 100,
    // archive byte 250 is file byte 150.
    auto read = m_file.read_at(piece.at_in_file + (offset - piece.span.first),
                               buffer.subspan(done, wanted));
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read != wanted) return std::unexpected("the fetched bytes are shorter than they were");
    done += wanted;
    offset += wanted;
  }
  return done;
}

namespace {

// One fetch of several ranges: the requests, their checks and the file they fill.
struct RangeFetch {
  // The references are to the caller's objects, which must outlive this one.
  const std::string& url;
  std::uint64_t archive_size;
  const ProgressReport& report_progress;
  platform::File& file;
  // `total` covers all the ranges and must be set before the first fetch. `done` and `last_report`
  // run on from one range to the next, so progress never restarts.
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::uint64_t last_report = 0;
  std::string validator;
  bool first_answer = true;

  // A handler that turns the answer down puts its reason in `refused` and returns false to stop
  // the transfer. The range's bytes go to the file's current position, so calls must follow the
  // order in which the pieces are recorded.
  std::expected<void, RangeFetchFailure> fetch(net::Client& client, ByteSpan span,
                                               const RangeFetchOptions& options) {
    std::optional<RangeFetchFailure> refused;
    std::uint64_t received = 0;
    net::Options request;
    request.stall_limit = options.stall_limit;
    request.range_from = span.first;
    // HTTP counts the last byte in, whereas `span.end` is one past it: 100 to 200 is asked for as
    // 100-199. An empty span would have no last byte, so the caller rejects it beforehand.
    request.range_last = span.end - 1;
    request.if_range = validator;
    request.cancel = options.cancel;
    net::Handlers handlers;
    handlers.on_head = [&](const net::ResponseHead& head) {
      const auto give_up = [&](std::string reason) {
        refused = RangeFetchFailure{true, std::move(reason)};
        return false;
      };
      if (head.status == 200) {
        // Once a range was answered, a whole archive means that its validator no longer holds.
        return give_up(first_answer ? "the server answered a range with the whole archive"
                                    : "the archive changed between two requests");
      }
      if (head.status != 206) {
        return give_up("the server answered a range with " + net::status_text(head.status));
      }
      const auto range = net::read_content_range(head.content_range);
      if (!range || range->first != span.first || range->last != span.end - 1) {
        return give_up("the server answered another range (" + head.content_range + ")");
      }
      if (range->complete_length != archive_size) {
        return give_up("the archive is not the one that the index describes");
      }
      // The length is compared only when the server gives one; the count of received bytes settles
      // the other cases.
      if (head.content_length && *head.content_length != span.size()) {
        return give_up("the server announced another length for the range");
      }
      // The validator that guards the later requests (see net/validator.h).
      const std::string answer_validator = net::range_validator(head);
      if (!first_answer && answer_validator != validator) {
        return give_up("the archive changed between two requests");
      }
      validator = answer_validator;
      first_answer = false;
      return true;
    };
    handlers.on_chunk = [&](std::span<const char> chunk) {
      // `received` never exceeds the span's size, so the subtraction cannot wrap. With 90 of 100
      // bytes in, a chunk of 11 is refused before any of it is written, which keeps later pieces
      // at their recorded places.
      if (chunk.size() > span.size() - received) {
        refused = RangeFetchFailure{true, "the server sent more than the range"};
        return false;
      }
      if (auto written = file.write_all(std::as_bytes(chunk)); !written) {
        refused = RangeFetchFailure{false, "Fichier temporaire : " + written.error()};
        return false;
      }
      received += chunk.size();
      done += chunk.size();
      // The second condition makes sure that the last byte is reported even when the step since
      // the last report is small.
      if (done - last_report > DOWNLOAD_REPORT_STEP || done == total) {
        report_progress("download", done, total);
        last_report = done;
      }
      return true;
    };
    const auto answered = client.get(url, handlers, net::BodyFault::decode, request);
    // Looked at before the client's own result, which could only tell that the transfer was
    // stopped, not why.
    if (refused) return std::unexpected(std::move(*refused));
    if (!answered) {
      const net::Failure& error = answered.error();
      if (error.stage == net::FailureStage::request) {
        return range_failure("Téléchargement impossible : " + error.text);
      }
      if (error.stage == net::FailureStage::cancelled)
        return range_failure(std::string(CANCELLED_TEXT));
      return range_failure(error.stage == net::FailureStage::body
                               ? "Téléchargement interrompu : " + error.text
                               : error.text);
    }
    // The client reported no error, yet fewer bytes came than the range holds.
    if (received != span.size()) {
      return range_failure("Téléchargement interrompu : error decoding response body");
    }
    return {};
  }
};

}  // namespace

std::expected<std::unique_ptr<FetchedRanges>, RangeFetchFailure> fetch_ranges(
    const std::string& url, std::span<const ByteSpan> ranges, std::uint64_t archive_size,
    std::int64_t pack_id, const ProgressReport& report_progress, const RangeFetchOptions& options) {
  const platform::Path path =
      platform::temporary_folder() /
      ("ornaway-pack-" + std::to_string(pack_id) + "-ranges-" + random_name());
  auto file = platform::File::open_private(path, platform::Creation::new_only);
  if (!file) return range_failure("Fichier temporaire : " + file.error());
  // From here the object owns the file, so each early return below also removes it from the disk.
  std::unique_ptr<FetchedRanges> fetched(new FetchedRanges(std::move(*file), path, archive_size));

  RangeFetch fetch{url, archive_size, report_progress, fetched->m_file, 0, 0, 0, {}, true};
  for (const ByteSpan& span : ranges) fetch.total += span.size();
  net::Client client;
  std::uint64_t at_in_file = 0;
  for (const ByteSpan& span : ranges) {
    // Checked before the request, which computes `span.end - 1`. The last test refuses ranges that
    // touch as well as those that overlap: after 0 to 100, a start at 100 fails and one at 101
    // passes.
    if (span.end > archive_size || span.first >= span.end ||
        (!fetched->m_pieces.empty() && span.first <= fetched->m_pieces.back().span.end)) {
      return range_failure("Téléchargement impossible : plages d'octets incohérentes");
    }
    if (auto got = fetch.fetch(client, span, options); !got) return std::unexpected(got.error());
    // Bodies are appended one after the other, so a piece starts at the sum of the sizes before
    // it: ranges of 100 and 50 bytes put a third one at 150.
    fetched->m_pieces.push_back({span, at_in_file});
    at_in_file += span.size();
  }
  return fetched;
}

}  // namespace ornaway::core
