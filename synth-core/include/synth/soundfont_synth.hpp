// SoundFontSynth: plays a shared SoundFontBank on 16 MIDI channels, safe on the audio thread.
//
//   auto synth = synth::new_soundfont_synth(bank, {.sample_rate = 48000, .maximum_polyphony = 48});
//   synth->program_change(0, 3);
//   synth->note_on(0, 60, 100);
//   synth->render(left, right);          // overwrites both spans
//
// Everything is reserved at creation: note events, all-notes-off and render never allocate, lock
// or wait. Output is produced in blocks of block_size frames (control values such as envelopes,
// LFOs and filter coefficients change once per block), so the samples do not depend on how the
// caller slices its render calls; events take effect at the next block boundary. Controllers stay
// at their General MIDI defaults; channel 9 plays the percussion bank 128.
//
// Banks are voiced as FluidSynth plays them (our banks were made on it): no default
// velocity-to-cutoff modulator, initial filter Q lowers the level by half its height, concave
// velocity and volume curves over the controller's 127 steps. A hostile bank cannot make the
// output non-finite, and one note-on starts at most maximum_polyphony voices.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "synth/soundfont_bank.hpp"
#include "synth/soundfont_error.hpp"

namespace synth {

struct SoundFontSynthSettings {
    std::uint32_t sample_rate = 48000;       // 16000..=192000 Hz
    std::uint32_t block_size = 16;           // 8..=1024 frames
    std::uint32_t maximum_polyphony = 64;    // 8..=256 voices
    bool enable_reverb_and_chorus = false;   // no effects are built in: must stay false
    bool operator==(const SoundFontSynthSettings&) const = default;
};

class SoundFontSynth {
public:
    SoundFontSynth(SoundFontSynth&&) noexcept;
    SoundFontSynth& operator=(SoundFontSynth&&) noexcept;
    SoundFontSynth(const SoundFontSynth&) = delete;
    SoundFontSynth& operator=(const SoundFontSynth&) = delete;
    ~SoundFontSynth();

    // Status bytes 0x80 note-off, 0x90 note-on, 0xB0 control change (120 all sound off,
    // 123 all notes off), 0xC0 program change; others are ignored, as are out-of-range values.
    void process_midi_message(int channel, int command, int data1, int data2);
    void program_change(int channel, int program);
    void note_on(int channel, int key, int velocity);
    void note_off(int channel, int key);
    // Immediate cuts every voice at once; otherwise every voice enters its release.
    void note_off_all(bool immediate);
    void note_off_all_channel(int channel, bool immediate);
    void set_master_volume(float volume);

    // Renders min(left.size(), right.size()) frames into both spans (overwriting them).
    void render(std::span<float> left, std::span<float> right);

    std::size_t active_voice_count() const;
    const SoundFontSynthSettings& settings() const;
    const std::shared_ptr<const SoundFontBank>& bank() const;

    struct Impl;

private:
    explicit SoundFontSynth(std::unique_ptr<Impl> impl);
    friend std::expected<SoundFontSynth, SynthError> new_soundfont_synth(
        std::shared_ptr<const SoundFontBank>, const SoundFontSynthSettings&);
    std::unique_ptr<Impl> impl_;
};

// Fails with InvalidInput naming the setting and its permitted range, or a missing bank.
std::expected<SoundFontSynth, SynthError> new_soundfont_synth(
    std::shared_ptr<const SoundFontBank> bank, const SoundFontSynthSettings& settings);

}  // namespace synth
