// Random valid exports for the writer's property tests, from a fixed-seed generator.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "midi/smf_writer.hpp"

namespace midi::testing {

// Owns by value everything the writer takes as references and spans, so an export can be stored
// and later compared with the file written from it.
struct RandomExport {
    MidiFileHeader header;
    std::vector<MidiPart> parts;
    std::vector<MidiControl> controls;
    TempoMap tempo_map;
    std::vector<TimeSignatureChange> time_signatures;
};

// Upper bounds for the draws. Notes and controls are drawn from 0, but the part count is drawn
// from 1, so max_parts must be at least 1.
struct RandomExportShape {
    std::size_t max_parts = 6;
    std::size_t max_notes_per_part = 120;
    std::size_t max_controls = 40;
    bool allow_long_gaps = true;  // lengths beyond one varlen delta, so fillers appear
};

// Both ends are inclusive and lo must not exceed hi, so an index draw has to pass size - 1.
inline std::uint64_t uniform(std::mt19937_64& rng, std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
}

// Notes of one pitch never overlap within a part, so any reader pairs note-ons and note-offs the
// same way.
inline RandomExport random_export(std::mt19937_64& rng, const RandomExportShape& shape = {}) {
    RandomExport e;
    // One export in five is long when gaps are allowed. With them disallowed the draw is skipped,
    // so the same seed then yields a different sequence.
    const bool long_file = shape.allow_long_gaps && uniform(rng, 0, 4) == 0;
    // 0x10000000 is one more than the largest single delta. The length is at least 1, which keeps
    // the length - 1 draws below from wrapping.
    e.header.length_ticks = long_file ? uniform(rng, 0x10000000, 0xFFFFFFFF) : uniform(rng, 1, 200000);
    e.header.ticks_per_quarter = static_cast<std::int16_t>(uniform(rng, 1, 32767));
    e.header.tempo = static_cast<std::uint32_t>(uniform(rng, 1, 0xFFFFFF));
    const std::uint64_t length = e.header.length_ticks;

    const std::size_t part_count = uniform(rng, 1, shape.max_parts);
    for (std::size_t p = 0; p < part_count; ++p) {
        MidiPart part;
        part.name = "part-" + std::to_string(p);
        part.channel = static_cast<std::uint8_t>(uniform(rng, 0, 15));
        if (uniform(rng, 0, 1)) part.program = static_cast<std::uint8_t>(uniform(rng, 0, 127));
        // End tick of the latest note per pitch, starting afresh for each part; different parts
        // may still overlap.
        std::array<std::uint64_t, 128> busy_until{};
        const std::size_t notes = uniform(rng, 0, shape.max_notes_per_part);
        for (std::size_t n = 0; n < notes; ++n) {
            const auto pitch = static_cast<std::uint8_t>(uniform(rng, 36, 84));
            const std::uint64_t start = std::max(busy_until[pitch], uniform(rng, 0, length - 1));
            // A pitch already held to the end of the file has no room left, so a part can get
            // fewer notes than were drawn.
            if (start >= length) continue;
            // Mostly short notes on a coarse grid, so ticks coincide and ordering rules matter.
            std::uint64_t end = start + uniform(rng, 1, 4) * std::max<std::uint64_t>(1, length / 64);
            // With length 200000 the step is 3125: a note from 199000 lasting 3 steps would end at
            // 208375 and is cut to 200000. As start is below length, the note never becomes empty.
            end = std::min(end, length);
            busy_until[pitch] = end;
            part.notes.push_back({start, end, pitch, static_cast<std::uint8_t>(uniform(rng, 1, 127))});
        }
        e.parts.push_back(std::move(part));
    }
    const std::size_t control_count = uniform(rng, 0, shape.max_controls);
    for (std::size_t c = 0; c < control_count; ++c) {
        const std::uint64_t grid = std::max<std::uint64_t>(1, length / 64);
        // A control may lie on the end tick itself. For lengths under 64 the grid is 1, so min()
        // does the limiting: length 10 and draw 64 give tick 10.
        e.controls.push_back({uniform(rng, 0, part_count - 1), std::min(length, uniform(rng, 0, 64) * grid),
                              static_cast<std::uint8_t>(uniform(rng, 0, 127)),
                              static_cast<std::uint8_t>(uniform(rng, 0, 127))});
    }
    if (uniform(rng, 0, 1)) {
        std::uint64_t tick = 0;
        const std::size_t changes = uniform(rng, 1, 5);
        // Ticks start at 0 and grow by at least 1, as the writer demands of a tempo map; the loop
        // stops before a change would pass the end.
        for (std::size_t i = 0; i < changes && tick <= length; ++i) {
            e.tempo_map.changes.push_back({tick, static_cast<std::uint32_t>(uniform(rng, 1, 0xFFFFFF))});
            tick += uniform(rng, 1, std::max<std::uint64_t>(1, length / 3));
        }
    }
    if (uniform(rng, 0, 1)) {
        e.tempo_map.time_signature = sequencer::TimeSignature{
            static_cast<std::uint8_t>(uniform(rng, 1, 12)),
            static_cast<std::uint8_t>(1u << uniform(rng, 0, 5))};
    }
    const std::size_t meters = uniform(rng, 0, 4);
    for (std::size_t i = 0; i < meters; ++i) {
        // Some denominators are no power of two: those changes are left out of the file.
        const std::uint8_t denominators[] = {1, 2, 4, 8, 16, 32, 12, 0};
        // Ticks are neither sorted nor unique, and a numerator of 0 can occur, which also keeps a
        // change out of the file.
        e.time_signatures.push_back({uniform(rng, 0, length - 1),
                                     static_cast<std::uint8_t>(uniform(rng, 0, 15)),
                                     denominators[uniform(rng, 0, 7)]});
    }
    return e;
}

}  // namespace midi::testing
