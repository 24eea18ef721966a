// The SDL2 backend under SDL's disk driver: a guitar session plays its take into a file that sox
// reads back. The callback thread's allocation counters are read inside every callback.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio_out/worker/output_worker.hpp"
#include "session_fixture.hpp"
#include "support/testing/allocation_counter.hpp"
#include "support/testing/reference_tool.hpp"

namespace {

using namespace audio_out;
using namespace std::chrono_literals;
using player::session::PartRole;

constexpr auto kGenerous = 60s;

// Passes everything to the SDL backend, wrapping each stream's data callback so that the
// callback thread's own allocation counters are read around every call.
class CountingBackend final : public AudioBackend {
public:
    // The mutex guards all four totals, which the callback thread writes and the test thread
    // reads.
    struct Counts {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t samples = 0;
        std::uint64_t callbacks = 0;
        std::uint64_t allocations = 0;
        std::uint64_t frees = 0;
    };

    explicit CountingBackend(std::shared_ptr<AudioBackend> inner) : inner_(std::move(inner)) {}

    std::expected<std::optional<AudioDevice>, std::string> default_output_device() override {
        return inner_->default_output_device();
    }
    std::expected<std::vector<AudioDevice>, std::string> output_devices() override { return inner_->output_devices(); }
    std::expected<std::string, std::string> device_name(const AudioDevice& d) override { return inner_->device_name(d); }
    std::expected<std::vector<SupportedConfigRange>, std::string> supported_output_configs(const AudioDevice& d) override {
        return inner_->supported_output_configs(d);
    }
    std::expected<OutputConfig, std::string> default_output_config(const AudioDevice& d) override {
        return inner_->default_output_config(d);
    }
    std::expected<std::unique_ptr<BackendStream>, std::string> build_output_stream(
        const AudioDevice& device, const StreamConfig& config, SampleFormat format, DeviceBufferCallback on_buffer,
        StreamFaultCallback on_fault) override {
        // Captures the shared totals and not the backend itself, so the callback stays valid even
        // if it outlives this object.
        auto wrapped = [counts = counts, inner = std::move(on_buffer)](void* samples, std::size_t count) {
            // The counters belong to the calling thread, so the differences taken around the inner
            // call are not disturbed by what other threads allocate.
            const auto allocations = support::testing::thread_allocation_count();
            const auto frees = support::testing::thread_free_count();
            inner(samples, count);
            const auto new_allocations = support::testing::thread_allocation_count() - allocations;
            const auto new_frees = support::testing::thread_free_count() - frees;
            {
                // Locked only after both differences are taken, so the bookkeeping here is not
                // charged to the callback.
                std::lock_guard lock(counts->mutex);
                // Counts single samples over all channels, not frames.
                counts->samples += count;
                ++counts->callbacks;
                counts->allocations += new_allocations;
                counts->frees += new_frees;
            }
            counts->changed.notify_all();
        };
        return inner_->build_output_stream(device, config, format, std::move(wrapped), std::move(on_fault));
    }

    bool wait_for_samples(std::uint64_t samples, std::chrono::milliseconds timeout) {
        std::unique_lock lock(counts->mutex);
        // The condition is tested before waiting and after each wake-up, so a total that is
        // already reached returns at once. The result is false only if the time runs out first.
        return counts->changed.wait_for(lock, timeout, [&] { return counts->samples >= samples; });
    }

    std::shared_ptr<Counts> counts = std::make_shared<Counts>();

private:
    std::shared_ptr<AudioBackend> inner_;
};

std::filesystem::path fresh_folder() {
    // The process id keeps test processes that run at the same time out of each other's files.
    auto folder = std::filesystem::temp_directory_path() / ("tessaly-audio-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

std::string run_and_capture(const std::string& command) {
    std::string output;
    // If the command cannot be started, the result is simply empty.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        ::pclose(pipe);
    }
    return output;
}

// The sox value of one line of `stats` output ("Pk lev dB      -3.21"), NaN when absent.
double sox_stat(const std::string& stats, const std::string& name) {
    const auto at = stats.find(name);
    if (at == std::string::npos) return std::nan("");
    // strtod skips the padding and stops after the first number, so "Pk lev dB      -3.21" gives
    // -3.21. With several channels that first column is the overall value.
    return std::strtod(stats.c_str() + at + name.size(), nullptr);
}

// Sets bits along with the returned name; a format without an entry gives null and 0 bits, which
// the caller has to check before building a command.
const char* sox_encoding(SampleFormat format, int& bits) {
    switch (format) {
        case SampleFormat::F32: bits = 32; return "floating-point";
        case SampleFormat::I16: bits = 16; return "signed-integer";
        case SampleFormat::I32: bits = 32; return "signed-integer";
        case SampleFormat::U16: bits = 16; return "unsigned-integer";
        case SampleFormat::I8: bits = 8; return "signed-integer";
        case SampleFormat::U8: bits = 8; return "unsigned-integer";
        default: bits = 0; return nullptr;
    }
}

// Polls at every repaint (the meter's own come too once the device plays) until the worker's
// reply has been taken; the poll's message, if any.
std::optional<std::string> poll_until_answered(OutputWorker& worker, player::session::Session& session,
                                               const audio_out::testing::CountingRepaint& repaint) {
    // Waits for one more repaint on each pass. A repaint that came from the meter only costs a
    // poll that finds nothing, and the loop ends once a poll has taken the reply.
    for (std::uint32_t seen = 1; worker.reply; ++seen) {
        // A timeout comes back as a message too, so callers need to compare only one value.
        if (!repaint.wait_for(seen, kGenerous)) return "no reply in time";
        if (auto message = poll_output_worker(worker, session)) return message;
    }
    return std::nullopt;
}

TEST(SdlOutput, AGuitarSessionPlaysItsTakeIntoTheDiskDriversFile) {
    TESSALY_REQUIRE_REFERENCE(std::system("command -v sox >/dev/null 2>&1") == 0, "sox");
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_AUDIO)) << "the driver is chosen when SDL's audio starts";
    const auto file = fresh_folder() / "out.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);

    // Both variables have to be set before this point, because SDL reads them when its audio
    // starts.
    auto backend = std::make_shared<CountingBackend>(new_sdl_backend());
    // Kept for later: the raw file has no header, so rate, format and channel count for reading it
    // back must come from here.
    const auto config = backend->default_output_config(AudioDevice{});
    ASSERT_TRUE(config) << config.error();
    auto level = std::make_shared<player::stream::OutputLevelState>();
    level->live.store(1);
    audio_out::testing::CountingRepaint repaint;
    auto session = audio_out::testing::open_default_take_session(PartRole::Guitar);
    {
        auto worker = start_output_worker(backend, PartRole::Guitar, level, repaint.slot);
        ASSERT_TRUE(worker) << worker.error();
        const auto message = poll_until_answered(*worker, session, repaint);
        // The streamed part is evaluated only when the assertion fails, so an empty message is not
        // dereferenced.
        ASSERT_EQ(message, std::nullopt) << *message;
        ASSERT_TRUE(worker->stream);
        EXPECT_EQ(worker->stream->info().device_label, "default");
        EXPECT_EQ(worker->stream->info().sample_rate, config->sample_rate);
        EXPECT_GT(output_latency_ms(worker->stream->info()), 0.0);
        ASSERT_TRUE(player::session::wait_for_session_result(session, kGenerous));
        // In samples, to match the counter: 48000 with two channels would give 192000.
        const std::uint64_t two_seconds = std::uint64_t{2} * config->sample_rate * config->channels;
        // Counted from now: the take is published by the time the session reported it.
        const std::uint64_t already = [&] {
            // The callback is already running on its own thread, so the total may only be read
            // under the lock.
            std::lock_guard lock(backend->counts->mutex);
            return backend->counts->samples;
        }();
        ASSERT_TRUE(backend->wait_for_samples(already + two_seconds, kGenerous));
        // After two seconds of playing there must still be no fault to report.
        EXPECT_EQ(poll_output_worker(*worker, session), std::nullopt);
    }  // releasing the worker stops the stream; SDL closes the file
    {
        std::lock_guard lock(backend->counts->mutex);
        // Without this check the two zeros below would also hold for a callback that never ran.
        EXPECT_GT(backend->counts->callbacks, 10u);
        EXPECT_EQ(backend->counts->allocations, 0u) << "the callback allocated";
        EXPECT_EQ(backend->counts->frees, 0u) << "the callback freed";
    }

    int bits = 0;
    const char* encoding = sox_encoding(config->format, bits);
    ASSERT_NE(encoding, nullptr);
    // sox is told everything a header would say. It writes its statistics to the error stream,
    // which 2>&1 sends into the pipe that is read here.
    const auto stats = run_and_capture(fmt::format("sox -t raw -r {} -e {} -b {} -c {} '{}' -n stats 2>&1",
                                                   config->sample_rate, encoding, bits, config->channels,
                                                   file.string()));
    SCOPED_TRACE(stats);
    EXPECT_EQ(stats.find("nan"), std::string::npos);
    const double length = sox_stat(stats, "Length s");
    const double peak_db = sox_stat(stats, "Pk lev dB");
    const double rms_db = sox_stat(stats, "RMS lev dB");
    // The file also holds what was played before counting began, so its length is at least the two
    // seconds waited for.
    EXPECT_GE(length, 2.0);
    // Digital silence has a peak of minus infinity, and a missing line gives NaN; both fail here.
    EXPECT_TRUE(std::isfinite(peak_db));
    EXPECT_GT(peak_db, -30.0) << "the take must be heard";
    EXPECT_LE(peak_db, 0.0);
    EXPECT_GT(rms_db, -60.0);
    std::filesystem::remove_all(file.parent_path());
}

TEST(SdlOutput, WithoutAUsableDriverThePollReportsTheDeviceError) {
    // SDL picks its driver when audio starts, so if it already runs in this process the variable
    // set below would have no effect.
    if (SDL_WasInit(SDL_INIT_AUDIO)) GTEST_SKIP() << "SDL's audio already runs in this process";
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    audio_out::testing::CountingRepaint repaint;
    auto session = audio_out::testing::open_default_take_session(PartRole::Guitar);
    auto worker = start_output_worker(new_sdl_backend(), PartRole::Guitar,
                                      std::make_shared<player::stream::OutputLevelState>(), repaint.slot);
    // Starting succeeds even with an unusable driver: the device is looked for on the worker's
    // thread, so the error arrives through the poll.
    ASSERT_TRUE(worker);
    EXPECT_EQ(poll_until_answered(*worker, session, repaint), "audio device error: no default output device available");
    EXPECT_FALSE(worker->stream);
}

}  // namespace
