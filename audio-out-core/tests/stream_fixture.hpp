// Stream captures for tests that open streams with the program's opener on the fake backend.
#pragma once

#include <memory>

#include "audio_out/device/fake_backend.hpp"
#include "audio_out/worker/output_worker.hpp"

namespace audio_out::testing {

// Wires up the two one-way links of an output stream and splits their ends. make_captures gives
// the stream the sending end of the bundle channel and the receiving end of the insert mailbox,
// while the opposite ends stay here for the test to read bundles and publish inserts. An opener
// from program_opener then hands the captures' contents to the stream.
struct Captured {
    std::shared_ptr<StreamCaptures> captures;
    support::Receiver<player::stream::EngineBundle> bundles;
    sync_core::MailboxProducer<player::stream::InsertSlotValue> inserts;
};

inline Captured make_captures(player::session::PartRole role) {
    auto [bundle_tx, bundle_rx] = support::make_channel<player::stream::EngineBundle>(1);
    auto [inserts, insert_consumer] = sync_core::new_owned_mailbox<player::stream::InsertSlotValue>(4);
    auto captures = std::make_shared<StreamCaptures>(StreamCaptures{
        std::move(bundle_tx), std::move(insert_consumer), std::make_shared<player::stream::OutputLevelState>(),
        [] {}, role});
    return Captured{std::move(captures), std::move(bundle_rx), std::move(inserts)};
}

// The program's opener over `backend`, taking the captures once.
inline StreamOpener program_opener(std::shared_ptr<AudioBackend> backend, std::shared_ptr<StreamCaptures> captures) {
    return [backend, captures](const OutputStreamOptions& options, StartupSender& start,
                               const std::shared_ptr<StreamErrorState>& errors) {
        // Moves from the shared object, so the test's pointer stays valid but its contents are
        // spent after one call.
        return open_output_stream(*backend, options, std::move(*captures), start, errors);
    };
}

inline const OutputStreamOptions kWorkerOptions{std::nullopt, std::nullopt, 256, 1};

}  // namespace audio_out::testing
