// The keyboard part: written once per distinct section (grips, then a phrased performance on
// the section's own axis), stored in the plan, and projected onto the performance timeline by
// placing every section part at each occurrence of its section with the comping instructions
// applied on top. Generation is `generate_keyboard_part` and the projection
// `project_keyboard_part` (both in arranger/services.hpp, where band compose and the player
// engine find them); this header holds the steps they are made of.
//
//   auto part = build_keyboard_section_part(section_song, settings);
//   auto line = project_keyboard_part(*plan.keyboard);  // the keys part of a take
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "arranger/comp/keys/harmony.hpp"
#include "arranger/records.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/playback_instructions.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"

namespace arranger {

// Placed notes and silences a projection may hold, and the notes its strikes may reach.
inline constexpr std::size_t kMaxPerformedKeyboardEvents = 262144;

// Grips, phrasing and validation of one section under already derived settings.
std::expected<KeyboardSectionPart, std::string> build_keyboard_section_part(
    const sequencer::Song& section_song, const KeyboardSettings& settings);
// The same over a section song the caller has validated.
std::expected<KeyboardSectionPart, std::string> build_keyboard_section_part(
    const sequencer::ValidatedSong& section_song, const KeyboardSettings& settings);

// Whether a stored section part was written for this very section: same clock, meters, chord
// spans and symbols, and rests exactly where the song has no chord.
bool keyboard_section_matches_source(const KeyboardSectionPart& part,
                                     const sequencer::Song& section_song);

// The comping instructions normalised over `length`, each hold continuation folded into the
// held chord before it.
std::expected<sequencer::PlaybackInstructions, std::string> comping_instruction_spans(
    std::span<const sequencer::PlaybackInstruction> instructions, std::uint64_t length);

// The comping pattern a style plays when the request leaves it open (pattern byte 0).
std::uint8_t keyboard_pattern_for_style(std::string_view style_id,
                                        const style::StyleManifest& manifest);

// The settings of one section from its validated options and resolved style.
KeyboardSettings derive_keyboard_settings(const GenerationOptions& options,
                                          std::string_view style_id,
                                          const style::StyleManifest& manifest);

}  // namespace arranger
