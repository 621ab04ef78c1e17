#include "core/pack_download.h"

#include <optional>

#include "core/sha256.h"
#include "net/http_get.h"

namespace ornaway::core {

Result<std::string> download_pack(const std::string& url, std::uint64_t expected_size,
                                  const platform::Path& file,
                                  const ProgressReport& report_progress) {
  auto digest = Sha256::create();
  if (!digest) return std::unexpected(digest.error());

  std::optional<platform::File> output;
  std::optional<std::string> failure;  // a failure of ours, which ended the transfer
  std::uint64_t total = 0;
  std::uint64_t downloaded = 0;
  std::uint64_t last_report = 0;

  net::Handlers handlers;
  handlers.on_head = [&](const net::ResponseHead& head) {
    if (head.status < 200 || head.status > 299) {
      failure = "Le serveur a répondu " + net::status_text(head.status);
      return false;
    }
    total = head.content_length.value_or(expected_size);
    auto created = platform::File::create(file);
    if (!created) {
      failure = "Fichier temporaire : " + created.error();
      return false;
    }
    output = std::move(*created);
    return true;
  };
  handlers.on_chunk = [&](std::span<const char> chunk) {
    digest->update(chunk);
    if (auto written = output->write_all(std::as_bytes(chunk)); !written) {
      failure = written.error();
      return false;
    }
    downloaded += chunk.size();
    if (downloaded - last_report > DOWNLOAD_REPORT_STEP || downloaded == total) {
      report_progress("download", downloaded, total);
      last_report = downloaded;
    }
    return true;
  };

  const auto received = net::get(url, handlers, net::BodyFault::decode);
  if (failure) return std::unexpected(std::move(*failure));
  if (!received) {
    switch (received.error().stage) {
      case net::FailureStage::request:
        return std::unexpected("Téléchargement impossible : " + received.error().text);
      case net::FailureStage::body:
        return std::unexpected("Téléchargement interrompu : " + received.error().text);
      case net::FailureStage::stopped:
        break;
    }
    return std::unexpected(received.error().text);
  }
  if (!output) return std::unexpected(std::string("Téléchargement impossible : aucune réponse"));
  if (auto closed = output->close(); !closed) return std::unexpected(closed.error());
  return digest->finish();
}

}  // namespace ornaway::core
