// The output worker thread ("instrument-output") and its UI-thread side.
#include "audio_out/worker/output_worker.hpp"

#include "player/session/session.hpp"
#include "support/named_thread.hpp"

namespace audio_out {
namespace {

using player::stream::EngineBundle;
using player::stream::InsertSlotValue;

constexpr const char* kWorkerThreadName = "instrument-output";

// Everything the worker thread takes over from the UI side. The insert consumer is passed on to
// the stream, while the reply sender stays with the thread.
struct WorkerInputs {
    std::shared_ptr<AudioBackend> backend;
    support::Sender<OutputReply> reply;
    std::shared_ptr<player::stream::OutputLevelState> level;
    std::shared_ptr<support::RepaintSlot> repaint;
    sync_core::MailboxConsumer<InsertSlotValue> insert;
    player::session::PartRole role;
};

// Failures get a repaint too: a sleeping UI loop would otherwise show them only at its next event.
void reply_and_repaint(WorkerInputs& inputs, OutputReply reply) {
    if (inputs.reply.send(std::move(reply)) && inputs.repaint) support::request_repaint(*inputs.repaint);
}

// Starts the stream and sends back one reply, either an error text or the running stream with its
// engine bundle. Nothing loops here: the thread ends after the reply, and the receiver of the
// reply then owns the stream.
void run_output_worker(WorkerInputs inputs) {
    // The opener sends the bundle while the stream is still starting. Room for one value lets it
    // wait there until recv below.
    auto [bundle_tx, bundle_rx] = support::make_channel<EngineBundle>(1);
    auto repaint = inputs.repaint;
    auto waker = spawn_meter_notification_thread([repaint] {
        if (repaint) support::request_repaint(*repaint);
    });
    if (!waker) {
        reply_and_repaint(inputs, std::unexpected(waker.error()));
        return;
    }
    // No device name and no sample rate are given, so the opener's selection functions decide
    // both.
    const OutputStreamOptions options{std::nullopt, std::nullopt, kWorkerBufferFrames, 1};
    // The opener is copyable, the captures are not: it takes them once from a shared box.
    auto captures = std::make_shared<StreamCaptures>(StreamCaptures{
        std::move(bundle_tx), std::move(inputs.insert), inputs.level, *std::move(waker), inputs.role});
    // The opener moves the captures out of the box, so it can be run only once.
    StreamOpener opener = [backend = inputs.backend, captures](const OutputStreamOptions& opts, StartupSender& start,
                                                               const std::shared_ptr<StreamErrorState>& errors) {
        return open_output_stream(*backend, opts, std::move(*captures), start, errors);
    };
    auto running = start_output_stream_thread(options, std::move(opener));
    // This thread gives up its share of the box: a bundle sender left inside would keep the
    // channel open and recv waiting.
    captures.reset();
    if (!running) {
        reply_and_repaint(inputs, std::unexpected(running.error().message));
        return;
    }
    auto bundle = bundle_rx.recv();
    if (!bundle) {
        reply_and_repaint(inputs, std::unexpected(bundle.error().message));  // "receiving on a closed channel"
        return;  // the running stream stops here
    }
    // An undelivered reply is dropped, which stops the stream: the worker was released.
    reply_and_repaint(inputs, OutputStarted{std::move(*running), std::move(*bundle)});
}

}  // namespace

OutputWorker::OutputWorker(support::Receiver<OutputReply> reply_receiver,
                           sync_core::MailboxProducer<InsertSlotValue> insert_producer)
    : reply(std::move(reply_receiver)), insert_mailbox(std::move(insert_producer)) {}

// The order matters: a start not yet collected is dropped first, then the running stream stops,
// and the mailbox that feeds it goes last.
OutputWorker::~OutputWorker() {
    reply.reset();
    stream.reset();
    insert_mailbox.reset();
}

// Returns as soon as the thread is launched, with an error only if that fails. Device and engine
// errors arrive later through poll_output_worker.
std::expected<OutputWorker, std::string> start_output_worker(std::shared_ptr<AudioBackend> backend,
                                                             player::session::PartRole role,
                                                             std::shared_ptr<player::stream::OutputLevelState> level,
                                                             std::shared_ptr<support::RepaintSlot> repaint) {
    auto [reply_tx, reply_rx] = support::make_channel<OutputReply>(1);
    auto [insert_producer, insert_consumer] =
        sync_core::new_owned_mailbox<InsertSlotValue>(player::stream::kEngineMailboxCapacity);
    auto inputs = std::make_shared<WorkerInputs>(WorkerInputs{std::move(backend), std::move(reply_tx), std::move(level),
                                                              std::move(repaint), std::move(insert_consumer), role});
    // The inputs can't be copied, so they travel in a shared box and are moved out on the new
    // thread.
    auto thread = support::spawn_named_thread(kWorkerThreadName, [inputs] { run_output_worker(std::move(*inputs)); });
    if (!thread) return std::unexpected(thread.error());
    thread->detach();
    return OutputWorker(std::move(reply_rx), std::move(insert_producer));
}

// Called repeatedly on the UI thread. It takes the start reply when there is one, hands the bundle
// to the session and keeps the stream, then watches for stream errors. A returned text is a
// failure to show; an empty result means nothing new.
std::optional<std::string> poll_output_worker(OutputWorker& worker, player::session::Session& session) {
    if (worker.insert_mailbox) worker.insert_mailbox->reclaim_returned_values();
    if (worker.reply) {
        auto reply = worker.reply->try_recv();
        if (!reply && reply.error().kind == support::ChannelErrorKind::Empty) return std::nullopt;
        // There is a single reply, so the receiver goes whatever it held. A channel closed without
        // one means the worker ended early.
        worker.reply.reset();
        if (!reply) return std::string(kAudioWorkerUnavailable);
        if (!*reply) return std::move(reply->error());
        player::session::set_engine_bundle(session, std::move((*reply)->bundle));
        worker.stream.reset();
        worker.stream.emplace(std::move((*reply)->stream));
    }
    if (worker.stream) {
        if (auto message = describe_stream_error(*worker.stream->error_state())) {
            // Dropping the failed stream also keeps the same message from being returned at the
            // next poll.
            worker.stream.reset();
            return message;
        }
    }
    return std::nullopt;
}

// Sends a processor to the audio side through the mailbox; a null one is sent too and empties the
// insert, as close_insert does. An error means that the value was not taken.
std::expected<void, std::string> set_output_insert(OutputWorker& worker,
                                                   std::unique_ptr<player::hosting::InsertProcessor> processor) {
    if (!worker.insert_mailbox) return std::unexpected(std::string(kDeviceOffline));
    worker.insert_mailbox->reclaim_returned_values();
    auto value = std::make_unique<InsertSlotValue>(InsertSlotValue{std::move(processor)});
    if (!worker.insert_mailbox->publish_value(std::move(value))) return std::unexpected(std::string(kDeviceOffline));
    return {};
}

}  // namespace audio_out
