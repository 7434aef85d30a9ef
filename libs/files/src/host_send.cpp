/*
 * Starts sending the chosen paths to each viewer. The paths are collected once; a viewer that
 * takes batches gets an offer and one batch task, another gets a separate send for each top-level
 * file. The tasks run on after the return, so the list returned says what was started or skipped,
 * while progress comes through events.
 */
#include "zavc/files/host_send.hpp"

#include "zavc/files/offer.hpp"
#include "zavc/files/send.hpp"
#include "zavc/wire/names.hpp"

namespace zavc::host {

Result<std::vector<OutgoingSend>> send_files_to_viewers(std::optional<core::Executor> runtime,
                                                        std::span<const ViewerTarget> viewers, SendCounters& counters,
                                                        std::span<const std::filesystem::path> paths,
                                                        FileEventSink events) {
  std::vector<OutgoingSend> out;
  // Returns before the paths are looked at, so a bad path is no error here.
  if (!runtime || viewers.empty()) return out;
  ZAVC_ASSIGN_OR_RETURN(files::CollectedOffer collected, files::collect_offer(paths));
  // The sinks hold their own copy of events, because the spawned sends outlive this call.
  files::FileSendSink file_sink = [events](files::FileSendEvent e) {
    if (events) events(FileSendUpdate{std::move(e)});
  };
  files::BatchSendSink batch_sink = [events](files::BatchSendEvent e) {
    if (events) events(BatchSendUpdate{std::move(e)});
  };
  const auto count = collected.offer.count;
  for (const auto& viewer : viewers) {
    if (!viewer.tasks) continue;
    if (viewer.takes_batches) {
      const std::uint32_t batch = counters.batch.fetch_add(1) + 1;
      // Reserves a run of numbers, one for each entry: from a counter at 5 with 3 entries, first
      // is 6 and the batch owns 6 to 8.
      const std::uint32_t first = counters.transfer.fetch_add(count) + 1;
      wire::Offer offer = collected.offer;
      offer.batch = batch;
      std::string label = wire::items_label(offer);
      // The offer introduces the batch number that the entries carry, so it goes out before they
      // are started.
      if (viewer.send) viewer.send(wire::HostMsg{offer});
      viewer.tasks->spawn(*runtime, files::send_batch(viewer.link, collected.entries, batch, first, batch_sink));
      out.push_back(OutgoingBatch{std::move(label), offer.bytes, batch, first, count});
      continue;
    }
    for (const auto& e : collected.entries) {
      // What lies inside a folder is passed over silently; the folder itself is reported once as
      // skipped.
      if (e.rel_path.find('/') != std::string::npos) continue;
      if (e.dir) {
        out.push_back(OutgoingFolderSkipped{e.rel_path});
        continue;
      }
      const std::uint32_t id = counters.transfer.fetch_add(1) + 1;
      viewer.tasks->spawn(*runtime, files::send_file(viewer.link, e.path, id, file_sink));
      out.push_back(OutgoingFile{e.rel_path, id});
    }
  }
  return out;
}

}  // namespace zavc::host
