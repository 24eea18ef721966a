// The instrument a stream plays a part on: the modal piano (keys), a SoundFont synthesizer on a
// built-in bank (bass, guitar), a six-piece drum kit with its stereo mix (drums), or a companion
// rack program alone (keys with a program). A program, when there is one, processes the
// source's output. Built off the audio thread; notes, rendering, resets and kit ramps then run
// on the audio thread without allocating, locking or waiting.
//
//   auto part = build_part_synthesizer(PartRole::Guitar, 48000, sound);
//   if (!part) show(part.error().message);
//   instrument_note_event(*part, note, true);
//   render_part_instrument(*part, left, right);   // writes, level and soft clip applied
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "player/parts/score/prepared_score.hpp"
#include "player/session/part_role.hpp"
#include "player/session/sound.hpp"
#include "player/stream/stream_error.hpp"
#include "rack/chain.hpp"
#include "synth/piano_synth.hpp"
#include "synth/soundfont_synth.hpp"

namespace player::stream {

inline constexpr float kSoftClipKnee = 0.82f;
inline constexpr std::size_t kPianoVoices = 24;
inline constexpr std::uint32_t kSynthBlockFrames = 16;
inline constexpr std::uint32_t kBassPolyphony = 12;
inline constexpr std::uint32_t kKitPolyphony = 16;
inline constexpr std::uint32_t kGuitarPolyphony = 48;
inline constexpr std::size_t kKitChunkFrames = 256;

struct KitVoice {
    synth::SoundFontSynth synth;
    session::StereoGain current{};
    session::StereoGain target{};
    session::StereoGain step{};
    std::uint64_t remaining = 0;  // samples of ramp still to run
};

struct KitSource {
    std::vector<KitVoice> voices;  // six, in kit-mix channel order
    session::KitMix mix{};         // what the gains were last set from
    std::uint64_t ramp_len = 1;    // 5 ms
};

struct ProgramOnlySource {};

using PianoSource = std::unique_ptr<synth::PianoSynth>;
using InstrumentSource = std::variant<PianoSource, ProgramOnlySource, KitSource, synth::SoundFontSynth>;

struct PartInstrument {
    InstrumentSource source;
    std::unique_ptr<rack::PreparedChain> program;  // a companion product's rack, or none
    std::uint32_t sample_rate = 48000;
    session::PartRole role = session::PartRole::Keys;
};

// Output gain of each role before the soft clip.
float part_level(const PartInstrument& instrument) noexcept;
// |y| ≤ 0.82 passes; above, y bends smoothly towards (never reaching) 0.98; non-finite → 0.
float soft_clip(float y) noexcept;
// Both channels scaled by `level`, then soft-clipped sample by sample (over the shorter length).
void apply_level_and_soft_clip(std::span<float> left, std::span<float> right, float level) noexcept;

std::expected<PartInstrument, StreamError> build_part_synthesizer(session::PartRole role, std::uint32_t sample_rate,
                                                                  const session::Sound& sound);
std::expected<synth::SoundFontSynth, StreamError> build_soundfont_instrument(std::size_t bank_index,
                                                                            std::uint32_t polyphony,
                                                                            std::uint32_t sample_rate);
std::expected<KitSource, StreamError> build_kit(std::uint32_t sample_rate, const session::KitMix& mix);

// Kit channel of a General MIDI drum key: 0 bass drum, 1 snare, 2 hats, 3 toms, 4 ride, 5 crash.
std::size_t kit_channel_for_key(std::uint8_t key) noexcept;
// The SoundFont channel of a role's note (guitar: its string) and of a guitar string's lift.
std::uint8_t synth_channel(session::PartRole role, std::uint8_t lane) noexcept;
std::uint8_t lift_channel(std::uint8_t lane) noexcept;  // 0xFF for a lane above 5
// A lift sounds at half the note's velocity held to 24..94, so 12..47.
std::uint8_t lift_velocity(std::uint8_t velocity) noexcept;

void instrument_note_event(PartInstrument& instrument, const parts::ScoreNote& note, bool on) noexcept;
void kit_note_event(KitSource& kit, std::uint8_t key, std::uint8_t program, std::uint8_t velocity) noexcept;
// Writes (never adds) min(len(left), len(right)) frames; the longer slice's tail is zeroed.
void render_part_instrument(PartInstrument& instrument, std::span<float> left, std::span<float> right) noexcept;
void render_kit(KitSource& kit, std::span<float> left, std::span<float> right) noexcept;
// Hard stops at once (and clears the program's history); soft lets the notes release.
void reset_part_instrument(PartInstrument& instrument, bool hard) noexcept;
void reset_kit(KitSource& kit, bool hard) noexcept;
// Starts 5 ms gain ramps towards a new kit mix; other instruments are left alone.
void apply_kit_mix_ramps(PartInstrument& instrument, const session::KitMix& mix) noexcept;

}  // namespace player::stream
