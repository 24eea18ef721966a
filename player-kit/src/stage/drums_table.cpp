/*
 * Maps between stage drum pieces, MIDI notes and strike strength through fixed tables. An incoming
 * note is tested against a piece's row or sorted into a coarser group, while a strike takes its
 * note and velocity from how far off centre it lands and how hard it is. Nothing here keeps state,
 * so the calls need no order.
 */
#include "player_kit/stage/drums_table.hpp"

#include <algorithm>
#include <cmath>

namespace player_kit {
namespace {

// Rows are picked by the enum's numeric value, so they must stay in StageDrum order. A list counts
// only if its first entry is nonzero; otherwise the note range applies.
constexpr std::array<StageDrumRow, kStageDrumCount> kPieces{{
    {StageDrum::Kick, 36, 35, 36, {}, 0.5f, 0.664f, 0.292f, 350, false},
    {StageDrum::HighTom, 50, 50, 50, {}, 0.399f, 0.222f, 0.172f, 350, false},
    {StageDrum::MidTom, 47, 47, 48, {}, 0.579f, 0.215f, 0.186f, 350, false},
    {StageDrum::FloorTom, 45, 0, 0, {41, 43, 45, 0}, 0.747f, 0.68f, 0.244f, 350, false},
    {StageDrum::Snare, 38, 37, 40, {}, 0.269f, 0.69f, 0.231f, 350, false},
    {StageDrum::HiHat, 42, 0, 0, {42, 44, 46, 0}, 0.102f, 0.59f, 0.193f, 1300, true},
    {StageDrum::Crash, 49, 0, 0, {49, 52, 55, 57}, 0.186f, 0.255f, 0.226f, 1300, true},
    {StageDrum::Ride, 51, 0, 0, {51, 53, 59, 0}, 0.873f, 0.345f, 0.286f, 1300, true},
}};

constexpr std::array<std::uint8_t, 4> kSnareGroup{37, 38, 39, 40};
constexpr std::array<std::uint8_t, 2> kKickGroup{35, 36};
constexpr std::array<std::uint8_t, 3> kHatGroup{42, 44, 46};
constexpr std::array<std::uint8_t, 7> kCymbalGroup{49, 51, 52, 53, 55, 57, 59};

constexpr std::array<DrumGroup, kDrumGroupCount> kGroups{{
    {"snare", kSnareGroup},
    {"bassDrum", kKickGroup},
    {"hats", kHatGroup},
    {"cymbals", kCymbalGroup},
}};

}  // namespace

std::span<const StageDrumRow, kStageDrumCount> drum_pieces() { return kPieces; }

const StageDrumRow& drum_piece_row(StageDrum piece) { return kPieces[std::size_t(piece) % kStageDrumCount]; }

bool drum_piece_accepts(StageDrum piece, std::uint8_t note) {
    const StageDrumRow& row = drum_piece_row(piece);
    if (row.listed[0] == 0) return note >= row.first && note <= row.last;
    // Unused list slots hold 0, so without the last test note 0 would match the floor tom, hi-hat
    // and ride.
    return std::find(row.listed.begin(), row.listed.end(), note) != row.listed.end() && note != 0;
}

std::uint8_t drum_strike_note(StageDrum piece, float distance) {
    switch (piece) {
        case StageDrum::Snare: return distance > 0.79f ? 37 : 38;
        case StageDrum::HiHat: return distance > 0.58f ? 46 : 42;
        case StageDrum::Ride: return distance <= 0.23f ? 53 : 51;
        default: return drum_piece_row(piece).note;
    }
}

std::uint8_t drum_strike_velocity(float distance, float effort) {
    // NaN would pass through clamp and make the final cast undefined. Distance 0.5 with effort 0.5
    // gives 25.2 + 28 + 28, so 81.
    const float e = std::isnan(effort) ? 0.0f : std::clamp(effort, 0.0f, 1.0f);
    const float hit = std::isnan(distance) ? 0.0f : std::clamp(1.0f - 0.8f * distance, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::clamp(std::round(hit * 42.0f + e * 56.0f + 28.0f), 1.0f, 127.0f));
}

std::span<const DrumGroup, kDrumGroupCount> drum_groups() { return kGroups; }

// The groups share no note, so their order doesn't matter; tom notes such as 47 give nullopt.
std::optional<std::size_t> drum_group_of(std::uint8_t note) {
    for (std::size_t g = 0; g < kDrumGroupCount; ++g)
        if (std::find(kGroups[g].notes.begin(), kGroups[g].notes.end(), note) != kGroups[g].notes.end()) return g;
    return std::nullopt;
}

}  // namespace player_kit
