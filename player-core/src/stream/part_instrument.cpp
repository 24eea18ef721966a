/*
 * Builds, plays and renders the instrument of one part. Its source is a variant: a piano, a kit
 * with one synth for each mix channel, a SoundFont synth, or a placeholder that makes no sound.
 * Notes and resets are dispatched to whichever source is present. Rendering takes the source's
 * frames through a level, an optional program and a soft clip. Building can fail and returns an
 * error, while the calls that play and render are noexcept and report nothing.
 */
#include "player/stream/part_instrument.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "companion_programs/program_loader.hpp"
#include "player/library/packed.hpp"

namespace player::stream {

namespace {

using session::PartRole;

constexpr std::size_t kBassBank = 0;
constexpr std::size_t kDrumBank = 1;
constexpr std::size_t kGuitarBank = 2;
constexpr std::uint8_t kDrumChannel = 9;
// One lift channel for each guitar string. They stay clear of 0 to 5, where the strings' own notes
// play, so that a lift's program change leaves the string's program alone, and they skip the drum
// channel 9.
constexpr std::array<std::uint8_t, 6> kLiftChannels = {6, 7, 8, 10, 11, 12};

StreamError unsupported_clock() {
    return StreamError{StreamErrorKind::UnsupportedAudioClock, "Unsupported audio clock"};
}

std::expected<library::SharedBank, StreamError> packed_bank(std::size_t index) {
    auto bank = library::get_packed_bank(index);
    if (!bank) return std::unexpected(StreamError{StreamErrorKind::Bank, bank.error().message});
    return *std::move(bank);
}

// The synth runs at full master volume and without its own effects; loudness is set after
// rendering, by the part level.
std::expected<synth::SoundFontSynth, StreamError> new_synth(const library::SharedBank& bank, std::uint32_t polyphony,
                                                           std::uint32_t sample_rate) {
    auto synth = synth::new_soundfont_synth(bank, {.sample_rate = sample_rate,
                                                   .block_size = kSynthBlockFrames,
                                                   .maximum_polyphony = polyphony,
                                                   .enable_reverb_and_chorus = false});
    if (!synth) return std::unexpected(StreamError{StreamErrorKind::Synth, synth.error().message});
    synth->set_master_volume(1.0f);
    return *std::move(synth);
}

void play_soundfont_note(synth::SoundFontSynth& synth, PartRole role, const parts::ScoreNote& note, bool on) {
    const std::uint8_t channel = synth_channel(role, note.lane);
    if (on) {
        // MIDI has 16 channels and 7-bit values, so a note outside those ranges is ignored.
        if (channel > 15 || note.variant > 127 || note.key > 127 || note.velocity > 127) return;
        // The variant picks the program, and notes on one channel can differ in it, so the program
        // is set before each note-on.
        synth.program_change(channel, note.variant);
        synth.note_on(channel, note.key, note.velocity);
        return;
    }
    if (channel <= 15 && note.key <= 127) synth.note_off(channel, note.key);
    // A note-off with lift 1 also starts a second, softer note of the same key on the string's
    // lift channel. Callers suppress it by clearing the lift in the note they pass.
    if (note.lift != 1) return;
    const std::uint8_t lift = lift_channel(note.lane);
    if (lift > 15 || note.lift_variant > 127 || note.key > 127) return;
    synth.program_change(lift, note.lift_variant);
    synth.note_on(lift, note.key, lift_velocity(note.velocity));
}

// Current and target start equal with no frames remaining, so a new kit plays at its mix from the
// first frame instead of ramping to it.
void set_kit_gains(KitVoice& voice, session::StereoGain gains) {
    voice.current = gains;
    voice.target = gains;
    voice.step = {0.0f, 0.0f};
    voice.remaining = 0;
}

bool differs(float a, float b) { return !(a == b); }  // a NaN on either side differs

}  // namespace

// Sources differ in loudness, and this factor evens them out before the soft clip. Where a program
// is loaded, the factor is applied to the program's input, so changing it also changes how hard
// the program is driven.
float part_level(const PartInstrument& instrument) noexcept {
    switch (instrument.role) {
        case PartRole::Bass: return 6.5f;
        case PartRole::Drums: return 6.0f;
        case PartRole::Guitar: return 1.8f;
        case PartRole::Keys: break;
    }
    return instrument.program ? 1.0f : 1.48f;
}

float soft_clip(float y) noexcept {
    if (!std::isfinite(y)) return 0.0f;
    const float magnitude = std::fabs(y);
    if (magnitude <= kSoftClipKnee) return y;
    // The knee's 0.16 headroom keeps every output below 0.98 whatever the input.
    const float bent = kSoftClipKnee + 0.16f * std::tanh((magnitude - kSoftClipKnee) / 0.16f);
    return std::copysign(bent, y);
}

// Keys not listed, such as 49, fall to channel 5. The result indexes the kit's voices without a
// check, so a kit needs at least six of them.
std::size_t kit_channel_for_key(std::uint8_t key) noexcept {
    switch (key) {
        case 35: case 36: return 0;
        case 37: case 38: case 39: case 40: return 1;
        case 42: case 44: case 46: return 2;
        case 41: case 43: case 45: case 47: case 48: case 50: return 3;
        case 51: case 53: case 59: return 4;
        default: return 5;
    }
}

// These are channels inside the synth and differ from the insert channels for guitar: lane 0 is
// channel 0 here, but channel 1 in the events.
std::uint8_t synth_channel(PartRole role, std::uint8_t lane) noexcept {
    switch (role) {
        case PartRole::Keys: return 7;
        case PartRole::Bass: return 0;
        case PartRole::Drums: return kDrumChannel;
        case PartRole::Guitar: return lane;
    }
    return lane;
}

// A lane past the sixth gives 0xFF, which is above the last MIDI channel, so the range check in
// the note player drops the lift.
std::uint8_t lift_channel(std::uint8_t lane) noexcept { return lane < kLiftChannels.size() ? kLiftChannels[lane] : 0xFF; }

std::uint8_t lift_velocity(std::uint8_t velocity) noexcept {
    // Clamped first and halved after, so lifts stay between 12 and 47: velocity 10 gives 12, 80
    // gives 40 and 120 gives 47.
    return static_cast<std::uint8_t>(std::clamp<int>(velocity, 24, 94) / 2);
}

// Nearly every sample of a part lies below the knee: four frames at a time are checked and passed
// through as they are, and only a group with a loud (or non-finite) sample takes the curve.
void apply_level_and_soft_clip(std::span<float> left, std::span<float> right, float level) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    const __m128 gain = _mm_set1_ps(level);
    const __m128 knee = _mm_set1_ps(kSoftClipKnee);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 l = _mm_mul_ps(_mm_loadu_ps(left.data() + i), gain);
        const __m128 r = _mm_mul_ps(_mm_loadu_ps(right.data() + i), gain);
        // A NaN compares false, so it takes the curve too.
        const __m128 quiet = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(l, magnitude), knee),
                                        _mm_cmple_ps(_mm_and_ps(r, magnitude), knee));
        // All four mask bits must be set, which means that both sides are at or below the knee in
        // all four frames.
        if (_mm_movemask_ps(quiet) == 0xF) {
            _mm_storeu_ps(left.data() + i, l);
            _mm_storeu_ps(right.data() + i, r);
            continue;
        }
        // The products above were not stored, so the buffers still hold the input and the level is
        // applied once.
        for (std::size_t j = i; j < i + 4; ++j) {
            left[j] = soft_clip(left[j] * level);
            right[j] = soft_clip(right[j] * level);
        }
    }
    // Handles the last one to three frames when the length is not a multiple of four.
    for (; i < n; ++i) {
        left[i] = soft_clip(left[i] * level);
        right[i] = soft_clip(right[i] * level);
    }
}

std::expected<synth::SoundFontSynth, StreamError> build_soundfont_instrument(std::size_t bank_index,
                                                                            std::uint32_t polyphony,
                                                                            std::uint32_t sample_rate) {
    auto bank = packed_bank(bank_index);
    if (!bank) return std::unexpected(std::move(bank.error()));
    return new_synth(*bank, polyphony, sample_rate);
}

// Each mix channel gets a synth of its own on the same bank, because a gain can then be applied to
// its output alone. If one synth fails to build, the whole kit is given up.
std::expected<KitSource, StreamError> build_kit(std::uint32_t sample_rate, const session::KitMix& mix) {
    auto bank = packed_bank(kDrumBank);
    if (!bank) return std::unexpected(std::move(bank.error()));
    const auto gains = session::kit_channel_gains(mix);
    KitSource kit;
    kit.voices.reserve(session::kKitChannelCount);
    for (std::size_t i = 0; i < session::kKitChannelCount; ++i) {
        auto synth = new_synth(*bank, kKitPolyphony, sample_rate);
        if (!synth) return std::unexpected(std::move(synth.error()));
        KitVoice voice{*std::move(synth)};
        set_kit_gains(voice, gains[i]);
        kit.voices.push_back(std::move(voice));
    }
    kit.mix = mix;
    // The ramp lasts 5 ms, 240 frames at 48000 Hz. The minimum of 1 matters because the mix ramp
    // divides by this length.
    kit.ramp_len = std::max<std::uint64_t>(sample_rate / 200, 1);
    return kit;
}

// Drums get a kit and no program. The other roles first load a program, which may come back null,
// and then get a source to feed it; keys need the piano only when there is no program.
std::expected<PartInstrument, StreamError> build_part_synthesizer(PartRole role, std::uint32_t sample_rate,
                                                                  const session::Sound& sound) {
    if (sample_rate < kMinStreamSampleRate || sample_rate > kMaxStreamSampleRate ||
        !session::sound_valid_for_role(sound, role)) {
        return std::unexpected(unsupported_clock());
    }
    PartInstrument instrument{ProgramOnlySource{}, nullptr, sample_rate, role};
    if (role == PartRole::Drums) {
        auto kit = build_kit(sample_rate, sound.bypass ? session::KitMix{} : sound.kit);
        if (!kit) return std::unexpected(std::move(kit.error()));
        instrument.source = *std::move(kit);
        return instrument;
    }
    // Program kinds follow the companion products: 0 guitar, 1 bass, 2 keys.
    const auto product = role == PartRole::Guitar ? companion_programs::CompanionProduct::Pelmora
                         : role == PartRole::Bass ? companion_programs::CompanionProduct::Brandeck
                                                  : companion_programs::CompanionProduct::Sorvane;
    // Bypass swaps in the default patch, as it does the default mix for drums, so the part is
    // still built and playable.
    const session::SoundPatch patch = sound.bypass ? session::SoundPatch{} : sound.patch;
    auto program = companion_programs::load_companion_program(product, patch, sample_rate);
    if (!program) return std::unexpected(StreamError{StreamErrorKind::Program, program.error().message});
    instrument.program = *std::move(program);
    if (role == PartRole::Keys) {
        if (instrument.program) return instrument;  // ProgramOnly
        instrument.source = std::make_unique<synth::PianoSynth>(
            synth::new_piano_synth(static_cast<float>(sample_rate), kPianoVoices));
        return instrument;
    }
    auto synth = role == PartRole::Bass ? build_soundfont_instrument(kBassBank, kBassPolyphony, sample_rate)
                                        : build_soundfont_instrument(kGuitarBank, kGuitarPolyphony, sample_rate);
    if (!synth) return std::unexpected(std::move(synth.error()));
    instrument.source = *std::move(synth);
    return instrument;
}

void kit_note_event(KitSource& kit, std::uint8_t key, std::uint8_t program, std::uint8_t velocity) noexcept {
    // Note-on and note-off find the same synth because the choice depends on the key alone.
    auto& synth = kit.voices[kit_channel_for_key(key)].synth;
    // Velocity 0 stands for the note-off, so a note-on that carries velocity 0 ends the key as
    // well.
    if (velocity > 0) {
        synth.program_change(kDrumChannel, program);
        synth.note_on(kDrumChannel, key, velocity);
    } else if (key <= 127) {
        synth.note_off(kDrumChannel, key);
    }
}

// The note-on flag reaches the piano and the kit as a velocity, and the SoundFont player as it is.
// The placeholder source matches no branch and ignores the note.
void instrument_note_event(PartInstrument& instrument, const parts::ScoreNote& note, bool on) noexcept {
    std::visit(
        [&](auto& source) {
            using Source = std::decay_t<decltype(source)>;
            if constexpr (std::is_same_v<Source, PianoSource>) {
                // A zero velocity is the piano's note-off: it honours the key marks and the pedal.
                source->play_piano_note(note.key, 0.0f, on ? static_cast<float>(note.velocity) / 127.0f : 0.0f);
            } else if constexpr (std::is_same_v<Source, KitSource>) {
                kit_note_event(source, note.key, note.variant, on ? note.velocity : 0);
            } else if constexpr (std::is_same_v<Source, synth::SoundFontSynth>) {
                play_soundfont_note(source, instrument.role, note, on);
            }
        },
        instrument.source);
}

// The output is cleared first because the voices are summed into it. Each chunk is rendered by
// every voice before the next begins, which lets two fixed scratch buffers serve a block of any
// length.
void render_kit(KitSource& kit, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    std::fill_n(left.begin(), n, 0.0f);
    std::fill_n(right.begin(), n, 0.0f);
    std::array<float, kKitChunkFrames> scratch_left;
    std::array<float, kKitChunkFrames> scratch_right;
    for (std::size_t offset = 0; offset < n; offset += kKitChunkFrames) {
        const std::size_t chunk = std::min(kKitChunkFrames, n - offset);
        for (KitVoice& voice : kit.voices) {
            voice.synth.render(std::span(scratch_left).first(chunk), std::span(scratch_right).first(chunk));
            float* out_left = left.data() + offset;
            float* out_right = right.data() + offset;
            // A voice that is not ramping has a constant gain for the whole chunk, so the check on
            // each frame can be skipped.
            if (voice.remaining == 0) {
                const auto [gain_left, gain_right] = voice.current;
                for (std::size_t j = 0; j < chunk; ++j) {
                    out_left[j] += scratch_left[j] * gain_left;
                    out_right[j] += scratch_right[j] * gain_right;
                }
                continue;
            }
            for (std::size_t j = 0; j < chunk; ++j) {
                if (voice.remaining > 0) {
                    --voice.remaining;
                    voice.current.first += voice.step.first;
                    voice.current.second += voice.step.second;
                    // Landing on the target itself drops the rounding error gathered by adding the
                    // step many times. If the ramp ends inside a chunk, the remaining frames use
                    // the target gain.
                    if (voice.remaining == 0) voice.current = voice.target;
                }
                out_left[j] += scratch_left[j] * voice.current.first;
                out_right[j] += scratch_right[j] * voice.current.second;
            }
        }
    }
}

void render_part_instrument(PartInstrument& instrument, std::span<float> left, std::span<float> right) noexcept {
    // Only the common length is rendered; whatever a longer span has beyond it is zeroed at the
    // end, so that old samples are not played.
    const std::size_t n = std::min(left.size(), right.size());
    const auto l = left.first(n);
    const auto r = right.first(n);
    std::visit(
        [&](auto& source) {
            using Source = std::decay_t<decltype(source)>;
            if constexpr (std::is_same_v<Source, PianoSource>) {
                std::fill(l.begin(), l.end(), 0.0f);
                std::fill(r.begin(), r.end(), 0.0f);
                source->render_piano_block(l, r);
            } else if constexpr (std::is_same_v<Source, KitSource>) {
                render_kit(source, l, r);
            } else if constexpr (std::is_same_v<Source, synth::SoundFontSynth>) {
                source.render(l, r);
            } else {
                // The placeholder source writes nothing, so the buffers are cleared here;
                // otherwise the program would process whatever they held before.
                std::fill(l.begin(), l.end(), 0.0f);
                std::fill(r.begin(), r.end(), 0.0f);
            }
        },
        instrument.source);
    float level = part_level(instrument);
    // With a program the level goes on before it, and the later pass runs at 1 so as not to apply
    // it twice. A bass sample of 0.1 enters the program as 0.65. Without a program, the level and
    // the clip share a single pass.
    if (instrument.program) {
        for (std::size_t i = 0; i < n; ++i) {
            l[i] *= level;
            r[i] *= level;
        }
        companion_programs::process_companion_program(instrument.program.get(), l, r);
        level = 1.0f;
    }
    apply_level_and_soft_clip(l, r, level);
    std::fill(left.begin() + static_cast<std::ptrdiff_t>(n), left.end(), 0.0f);
    std::fill(right.begin() + static_cast<std::ptrdiff_t>(n), right.end(), 0.0f);
}

// A hard reset also finishes a gain ramp at once by jumping to its target, while a soft one lets
// the ramp run on under the releasing notes.
void reset_kit(KitSource& kit, bool hard) noexcept {
    for (KitVoice& voice : kit.voices) {
        voice.synth.note_off_all(hard);
        if (hard) {
            voice.remaining = 0;
            voice.current = voice.target;
        }
    }
}

void reset_part_instrument(PartInstrument& instrument, bool hard) noexcept {
    // The program's chain is cleared only on a hard reset, since a soft one leaves notes releasing
    // through it.
    if (hard && instrument.program) rack::reset_rack_chain(*instrument.program);
    std::visit(
        [&](auto& source) {
            using Source = std::decay_t<decltype(source)>;
            if constexpr (std::is_same_v<Source, PianoSource>) {
                source->set_sustain_pedal(false);  // lifting releases every key not held down
                source->clear_key_down_marks();
                if (hard) {
                    source->pool().stop_all_voices();
                } else {
                    source->pool().release_all_voices();
                }
            } else if constexpr (std::is_same_v<Source, KitSource>) {
                reset_kit(source, hard);
            } else if constexpr (std::is_same_v<Source, synth::SoundFontSynth>) {
                source.note_off_all(hard);
            }
        },
        instrument.source);
}

// Starts the change of mix, which the kit renderer then carries out frame by frame. Instruments
// without a kit, and a mix equal to the stored one, are left alone.
void apply_kit_mix_ramps(PartInstrument& instrument, const session::KitMix& mix) noexcept {
    auto* kit = std::get_if<KitSource>(&instrument.source);
    if (kit == nullptr || kit->mix == mix) return;
    kit->mix = mix;
    const auto gains = session::kit_channel_gains(mix);
    const float len = static_cast<float>(kit->ramp_len);
    for (std::size_t i = 0; i < kit->voices.size() && i < gains.size(); ++i) {
        KitVoice& voice = kit->voices[i];
        // Compared with the target and not the current gain, so a voice already on its way there
        // keeps its ramp instead of starting over.
        if (!differs(gains[i].first, voice.target.first) && !differs(gains[i].second, voice.target.second)) continue;
        voice.target = gains[i];
        voice.remaining = kit->ramp_len;
        // The step starts from the current gain, so a change in the middle of a ramp goes on
        // without a jump. From 0.5 to 0.8 over 240 frames it is 0.00125 a frame.
        voice.step = {(voice.target.first - voice.current.first) / len, (voice.target.second - voice.current.second) / len};
    }
}

}  // namespace player::stream
