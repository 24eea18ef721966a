// A scripted stand-in for a hosted plug-in's port: a gain (or, as an instrument, a constant level
// per sounding note), a plug-in mix blended with the dry slices, a latency, NaN bursts, output
// zeroed and marked as the host's port does for NaN, a runtime
// lock held elsewhere and a recording of the notes and transports it was handed.
#pragma once

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "audio_out/insert_port.hpp"

namespace audio_out::testing {

struct FakePlugin {
    float gain = 2.0f;
    float mix = 1.0f;
    std::uint32_t latency = 0;
    bool instrument = false;
    float note_level = 0.25f;  // per sounding note, as an instrument
    std::atomic<int> nan_blocks{0};
    // Blocks whose odd frames come back as 0 and marked, as the host's port gives NaN output.
    std::atomic<int> zeroed_blocks{0};
    std::atomic<bool> fail_next{false};
    std::atomic<int> calls{0};
    std::mutex runtime;  // a test holds it to play "busy"

    // Written only from the processing thread; reserved so recording never allocates.
    std::vector<InsertNote> notes_seen;
    std::vector<player::PlaybackTransport> transports_seen;
    std::array<bool, 128> sounding{};
    FakePlugin() {
        notes_seen.reserve(4096);
        transports_seen.reserve(4096);
    }
};

class FakePort final : public InsertPort {
public:
    explicit FakePort(std::shared_ptr<FakePlugin> plugin) : plugin_(std::move(plugin)) {}

    std::expected<InsertOutcome, std::string> process(std::span<float> left, std::span<float> right,
                                                      std::span<float> dry_left, std::span<float> dry_right,
                                                      std::span<const InsertNote> notes,
                                                      const player::PlaybackTransport& transport,
                                                      bool blocking, std::span<std::uint8_t> zeroed) override {
        FakePlugin& p = *plugin_;
        std::unique_lock lock(p.runtime, std::defer_lock);
        if (blocking) {
            lock.lock();
        } else if (!lock.try_lock()) {
            return InsertOutcome::Busy;
        }
        ++p.calls;
        if (p.fail_next.exchange(false)) return std::unexpected(std::string("plug-in returned kResultFalse"));
        if (p.transports_seen.size() < p.transports_seen.capacity()) p.transports_seen.push_back(transport);
        const std::size_t n = std::min(left.size(), right.size());
        std::size_t next_note = 0;
        const bool nan = p.nan_blocks.load() > 0;
        if (nan) --p.nan_blocks;
        const bool zeroing = p.zeroed_blocks.load() > 0 && zeroed.size() >= n;
        if (zeroing) --p.zeroed_blocks;
        for (std::size_t i = 0; i < n; ++i) {
            while (next_note < notes.size() && static_cast<std::size_t>(notes[next_note].block_offset) <= i) {
                const InsertNote& note = notes[next_note++];
                if (p.notes_seen.size() < p.notes_seen.capacity()) p.notes_seen.push_back(note);
                p.sounding[static_cast<std::size_t>(note.pitch) & 127] = note.kind == kInsertNoteOn;
            }
            float level = 0.0f;
            for (bool s : p.sounding) level += s ? p.note_level : 0.0f;
            float l = p.instrument ? left[i] + level : left[i] * p.gain;
            float r = p.instrument ? right[i] + level : right[i] * p.gain;
            if (nan && i % 2 == 1) l = std::numeric_limits<float>::quiet_NaN();
            if (p.mix < 1.0f && dry_left.size() >= n && dry_right.size() >= n) {
                l = dry_left[i] + (l - dry_left[i]) * p.mix;
                r = dry_right[i] + (r - dry_right[i]) * p.mix;
            }
            if (zeroing) {
                zeroed[i] = i % 2;
                if (i % 2 == 1) l = r = 0.0f;
            }
            left[i] = l;
            right[i] = r;
        }
        for (; next_note < notes.size(); ++next_note) {
            const InsertNote& note = notes[next_note];
            if (p.notes_seen.size() < p.notes_seen.capacity()) p.notes_seen.push_back(note);
            p.sounding[static_cast<std::size_t>(note.pitch) & 127] = note.kind == kInsertNoteOn;
        }
        return InsertOutcome::Processed;
    }

    std::expected<std::uint32_t, std::string> latency_samples() override { return plugin_->latency; }
    bool is_instrument() const override { return plugin_->instrument; }

private:
    std::shared_ptr<FakePlugin> plugin_;
};

}  // namespace audio_out::testing
