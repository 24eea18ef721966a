/*
 * Composes fixed guitar, bass and drum passages as lists of note events sorted by frame. Each
 * passage adds its notes in musical order through a shared builder, which rounds every frame down
 * to the caller's grid and sorts once at the end. Nothing is random, so the same grid gives the
 * same events.
 */
#include "synth/testing/soundfont_passage.hpp"

#include <algorithm>
#include <array>

namespace synth::testing {
namespace {

constexpr std::size_t kSixteenth = 7200;  // 150 ms at 48 kHz: sixteenths at 100 bpm

class Builder {
public:
    explicit Builder(std::size_t grid) : grid_(grid) {}
    void on(std::size_t frame, int channel, int program, int key, int velocity) {
        events_.push_back({snap(frame), channel, program, key, velocity});
    }
    void off(std::size_t frame, int channel, int key) { events_.push_back({snap(frame), channel, 0, key, 0}); }
    std::vector<PassageEvent> take() {
        // The sort must be stable: where an off and the next on share a frame, the off was added
        // first and has to stay first.
        std::stable_sort(events_.begin(), events_.end(),
                         [](const PassageEvent& a, const PassageEvent& b) { return a.frame < b.frame; });
        return std::move(events_);
    }

private:
    // Rounds down, so on a grid of 128 frame 7200 becomes 7168. The grid must not be zero.
    std::size_t snap(std::size_t frame) const { return frame / grid_ * grid_; }
    std::size_t grid_;
    std::vector<PassageEvent> events_;
};

// A velocity that sweeps the whole range: 20, 40, 64, 100 and 127 among steps between them.
int sweep_velocity(std::size_t step) {
    constexpr std::array<int, 8> kVelocities{127, 20, 100, 40, 64, 90, 110, 30};
    return kVelocities[step % kVelocities.size()];
}

}  // namespace

Passage guitar_passage(std::size_t grid) {
    // E, A, D and G grips, low string first (MIDI keys per string 0..5).
    constexpr std::array<std::array<int, 6>, 4> kGrips{{
        {40, 47, 52, 56, 59, 64}, {45, 52, 57, 61, 64, 69}, {50, 57, 62, 66, 69, 74}, {43, 47, 50, 55, 59, 67}}};
    constexpr std::array<int, 6> kPrograms{0, 1, 2, 0, 8, 7};
    // Skips channel 9, which the drum passage uses.
    constexpr std::array<int, 6> kLiftChannels{6, 7, 8, 10, 11, 12};
    Builder b(grid);
    std::array<int, 6> sounding{-1, -1, -1, -1, -1, -1};
    constexpr std::size_t kStrums = 26;
    for (std::size_t s = 0; s < kStrums; ++s) {
        const auto& grip = kGrips[(s / 4) % kGrips.size()];
        const bool down = s % 2 == 0;
        const int velocity = sweep_velocity(s);
        const int program = kPrograms[(s / 3) % kPrograms.size()];
        for (int i = 0; i < 6; ++i) {
            const int string = down ? i : 5 - i;
            const std::size_t at = s * kSixteenth + static_cast<std::size_t>(i) * 480;  // 10 ms apart
            // A string plays one note at a time, so its last key goes off on the very frame its
            // next one starts; -1 marks a string not yet played.
            if (sounding[string] >= 0) {
                b.off(at, string, sounding[string]);
                if (s % 5 == 2) b.on(at, kLiftChannels[string], 3 + string % 4, sounding[string], 24 + string * 4);
            }
            b.on(at, string, program, grip[string], velocity);
            sounding[string] = grip[string];
        }
    }
    // Frame 187200, after the last string of the last strum at 182400, so every open string gets
    // its off.
    const std::size_t end = kStrums * kSixteenth;
    for (int string = 0; string < 6; ++string) b.off(end, string, sounding[string]);
    return {"guitar", 48, b.take(), end + 48000};
}

Passage bass_passage(std::size_t grid) {
    constexpr std::array<int, 8> kLine{28, 35, 40, 38, 33, 40, 45, 43};
    Builder b(grid);
    constexpr std::size_t kNotes = 26;
    for (std::size_t n = 0; n < kNotes; ++n) {
        const std::size_t at = n * kSixteenth;
        const int key = kLine[n % kLine.size()] + (n / 8 == 1 ? 12 : 0);
        b.on(at, 0, static_cast<int>(n / 2 % 3), key, sweep_velocity(n));
        // Every fourth note rings into the next: legato overlaps and released tails together.
        b.off(at + (n % 4 == 3 ? kSixteenth + 2400 : kSixteenth - 1200), 0, key);
    }
    return {"bass", 12, b.take(), kNotes * kSixteenth + 48000};
}

Passage drum_passage(std::size_t grid) {
    Builder b(grid);
    constexpr std::size_t kSteps = 26;
    constexpr int kDrums = 9;
    for (std::size_t n = 0; n < kSteps; ++n) {
        const std::size_t at = n * kSixteenth;
        const int kit = static_cast<int>(n / 7 % 4);
        const int velocity = sweep_velocity(n);
        b.on(at, kDrums, kit, n % 4 == 2 ? 46 : (n % 4 == 0 ? 42 : 44), velocity);  // hats
        // The sweep also repeats every eight steps, so each kick meets velocity 127 and plays at
        // 127 - 31 = 96.
        if (n % 8 == 0) b.on(at, kDrums, kit, 36, 127 - velocity / 4);                // kick
        if (n % 8 == 4) b.on(at, kDrums, kit, 38, velocity);                          // snare
        if (n % 8 == 6) b.on(at, kDrums, kit, 45 + static_cast<int>(n % 3) * 3, velocity);  // toms
        if (n % 12 == 0) b.on(at, kDrums, kit, n % 24 == 0 ? 49 : 51, velocity);      // cymbals
    }
    return {"drums", 16, b.take(), kSteps * kSixteenth + 48000};
}

}  // namespace synth::testing
