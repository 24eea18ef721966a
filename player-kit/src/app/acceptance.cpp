/*
 * Renders the opening chart offline and leaves a raw float preview and a JSON report in a
 * directory. The run builds an app model, opens its engine, ticks the model until it is no longer
 * busy, then renders a fixed number of blocks through the output level. The samples are checked as
 * they are collected, and the files are written only after all checks have passed. Each failure
 * ends the run with a message. The seams can replace the clock and the pause, and can hook in
 * after each block.
 */
#include "player_kit/app/acceptance.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <ostream>
#include <system_error>
#include <thread>
#include <vector>

#include "player/stream/output_level_state.hpp"
#include "player/stream/stream_render.hpp"

namespace player_kit {
namespace {

using Clock = std::chrono::steady_clock;

// Without a precision, to_chars gives the shortest text that reads back as the same double,
// whatever the locale. It writes no terminator, so the string is built from the range.
std::string shortest(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string report_json(const EngineApiDescriptor& api, std::uint64_t notes, float peak) {
    // Members in the order of their keys.
    std::string json = "{\"channels\":2,\"frames\":" + std::to_string(kSmokeFrames) +
                       ",\"notes\":" + std::to_string(notes) + ",\"peak\":";
    // JSON has no NaN or infinity, so such a peak becomes null. A finite one is widened first, so
    // 0.1f is written as 0.10000000149011612.
    json += std::isfinite(peak) ? shortest(static_cast<double>(peak)) : std::string("null");
    json += ",\"product\":\"" + api.product_id + "\",\"sampleRate\":" + std::to_string(kSmokeSampleRate) +
            ",\"schema\":\"" + acceptance_schema_id(api.product_id) + "\",\"version\":\"" + api.version + "\"}";
    return json;
}

// Created or truncated in place: the preview must be there even when the report fails after it.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // The error is saved before fclose can overwrite errno. A short write that left errno at zero
    // is reported as EIO.
    const int write_errno = written == bytes.size() ? 0 : (errno ? errno : EIO);
    // Buffered bytes may reach the disk only here, so closing can fail after a complete fwrite. It
    // comes before the error returns so that the file is closed on each path.
    const int close_failed = std::fclose(file);
    if (write_errno) return std::unexpected(std::error_code(write_errno, std::generic_category()).message());
    if (close_failed) return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()).message());
    return {};
}

void append_le(std::string& out, float sample) {
    // The bytes are copied in host order, so a big-endian build has to stop here. 1.0f is appended
    // as 00 00 80 3F.
    static_assert(std::endian::native == std::endian::little);
    char bytes[sizeof(float)];
    std::memcpy(bytes, &sample, sizeof bytes);
    out.append(bytes, sizeof bytes);
}

}  // namespace

EngineApiDescriptor engine_api_descriptor() {
    return EngineApiDescriptor{"tessaly", "Tessaly", "0.1.0", "morvek.engine-api.v2"};
}

std::string acceptance_schema_id(std::string_view product_id) {
    return std::string(product_id) + ".acceptance-smoke.v1";
}

std::expected<void, std::string> acceptance_smoke(const ProductIdentity& identity,
                                                  const std::filesystem::path& directory, std::ostream& out,
                                                  AcceptanceSeams seams) {
    const auto now = seams.now ? seams.now : [] { return Clock::now(); };
    const auto pause = seams.pause ? seams.pause : [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    const EngineApiDescriptor api = engine_api_descriptor();

    // Only the model seams are moved out; the block hook is still needed in the render loop.
    auto model = new_app_model(identity, false, std::make_shared<support::RepaintSlot>(), std::move(seams.model));
    if (!model) return std::unexpected(model.error());
    AppModel& app = **model;

    const auto start = now();
    auto context = player::session::open_audio_engine(app.session, kSmokeSampleRate);
    if (!context) return std::unexpected(context.error().message);

    // Ticking comes before the busy test, so work that has just finished is taken up before the
    // time limit is looked at. The clock started before the engine was opened, so that time counts
    // towards the limit too.
    for (;;) {
        app_model_tick(app);
        if (!app_model_busy(app)) break;
        if (now() - start > kSmokeWaitLimit) return std::unexpected(std::string("Opening chart timed out"));
        pause();
    }

    // No longer busy does not mean opened: the work may have ended without a score.
    if (!app.session.prepared) return std::unexpected(std::string("Missing opening score"));
    const std::uint64_t notes = app.session.prepared->notes.size();

    app.output->live = 1;
    float gain = app.output->level;
    std::vector<float> left(kSmokeBlockFrames, 0.0f), right(kSmokeBlockFrames, 0.0f);
    std::string preview;
    preview.reserve(kSmokePreviewBytes);
    float peak = 0.0f;
    for (std::size_t block = 0; block < kSmokeBlocks; ++block) {
        player::stream::render_offline_block(*context, left, right);
        player::stream::apply_output_level_ramp(*app.output, left, right, gain, kSmokeSampleRate);
        if (seams.after_block) seams.after_block(left, right);
        for (std::size_t i = 0; i < kSmokeBlockFrames; ++i) {
            // This has to come before the peak: std::max would pass over a NaN, because
            // comparisons with it are false. One bad sample ends the run with no file written.
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                return std::unexpected(std::string("Invalid sample in opening take"));
            // Left and right alternate, which makes eight bytes a frame.
            append_le(preview, left[i]);
            append_le(preview, right[i]);
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
        }
    }
    // Both are needed, as a score may hold notes and still render below the threshold.
    if (notes == 0 || peak <= kSmokeSilence) return std::unexpected(std::string("Silent opening take"));

    const std::string report = report_json(api, notes, peak);
    std::error_code made;
    std::filesystem::create_directories(directory, made);
    if (made) return std::unexpected(made.message());
    if (auto ok = write_file(directory / "preview.f32le", preview); !ok) return ok;
    if (auto ok = write_file(directory / "report.json", report); !ok) return ok;
    // Printed last, so a report on the stream means that both files were written.
    out << report << '\n';
    out.flush();
    return {};
}

}  // namespace player_kit
