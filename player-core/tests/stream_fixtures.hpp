// Shared pieces of the stream tests: an event recorder, instruments and small scores.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "player/parts/score/prepared_score.hpp"
#include "player/stream/insert_events.hpp"
#include "player/stream/part_instrument.hpp"

namespace player::stream::testing {

// Collects every event with its absolute frame (block start + offset).
struct RecordingSink final : EngineEventSink {
    std::vector<InsertEvent> events;
    // Offsets count from the start of a block, so a test that renders several must advance this by
    // the frames already rendered; left at 0, events from different blocks would share the same
    // frames.
    std::uint64_t block_start = 0;
    // push_back can allocate, so this sink does not suit a test that counts allocations.
    void push_engine_event(const InsertEvent& event) noexcept override {
        InsertEvent e = event;
        e.offset += block_start;
        events.push_back(e);
    }
    std::vector<InsertEvent> of_kind(std::uint8_t kind) const {
        std::vector<InsertEvent> out;
        std::copy_if(events.begin(), events.end(), std::back_inserter(out), [&](const InsertEvent& e) { return e.kind == kind; });
        return out;
    }
};

inline PartInstrument instrument_for(session::PartRole role, std::uint32_t rate = 48000) {
    auto built = build_part_synthesizer(role, rate, session::Sound{});
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error().message);
    return *std::move(built);
}

struct NoteSpec {
    std::uint64_t start;
    std::uint64_t end;
    std::uint8_t key;
    std::uint8_t lane = 0;
    std::uint8_t lift = 0;
};

// The default length is 4 × 960 = 3840 ticks, four quarter notes, which last two seconds at 120
// bpm.
inline parts::PreparedScore score_of(session::PartRole role, std::initializer_list<NoteSpec> notes,
                                     std::uint64_t length_ticks = 4 * 960, float tempo = 120.0f) {
    parts::PreparedScore score;
    score.role = role;
    score.tempo_bpm = tempo;
    score.ticks_per_quarter = 960;
    score.length_ticks = length_ticks;
    for (const NoteSpec& spec : notes) {
        parts::ScoreNote n;
        n.start = spec.start;
        n.end = spec.end;
        n.key = spec.key;
        n.lane = spec.lane;
        n.velocity = 100;
        n.lift = spec.lift;
        // Any nonzero lift gets the same variant, and lift 0 goes with variant 0.
        n.lift_variant = spec.lift ? 3 : 0;
        score.notes.push_back(n);
    }
    // Finalizing comes after the last note has been added, so that it works on the full list.
    EXPECT_TRUE(parts::finalize_score(score).has_value());
    return score;
}

inline bool all_zero(std::span<const float> samples) {
    // Negative zero passes, NaN does not, and an empty span counts as all zero.
    return std::all_of(samples.begin(), samples.end(), [](float x) { return x == 0.0f; });
}

}  // namespace player::stream::testing
