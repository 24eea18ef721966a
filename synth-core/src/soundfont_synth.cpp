#include "synth/soundfont_synth.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <vector>

#include "dsp/flush_subnormals.hpp"
#include "soundfont_voice.hpp"

namespace synth {
namespace {

using detail::GeneratorValues;
constexpr int kChannels = 16;
constexpr int kPercussionChannel = 9;
constexpr std::uint16_t kPercussionBank = 128;
constexpr double kAttenuationGeneratorScale = 0.4;
constexpr std::size_t kMaxRenderFrames = 1024;  // rendered per pass: the voices' scratch size

constexpr GeneratorValues default_generators() {
    using namespace sf2_gen;
    GeneratorValues g{};
    g[kInitialFilterFc] = 13500;
    for (auto k : {kDelayModLfo, kDelayVibLfo, kDelayModEnv, kAttackModEnv, kHoldModEnv,
                   kDecayModEnv, kReleaseModEnv, kDelayVolEnv, kAttackVolEnv, kHoldVolEnv,
                   kDecayVolEnv, kReleaseVolEnv}) {
        g[k] = -12000;
    }
    g[kKeynum] = -1;
    g[kVelocity] = -1;
    g[kOverridingRootKey] = -1;
    g[kScaleTuning] = 100;
    return g;
}

// Generators a preset zone may not offset: addresses, sample choice and per-sample settings.
constexpr std::uint64_t instrument_only_mask() {
    using namespace sf2_gen;
    std::uint64_t m = 0;
    for (auto k : {kStartAddrsOffset, kEndAddrsOffset, kStartloopAddrsOffset, kEndloopAddrsOffset,
                   kStartAddrsCoarseOffset, kEndAddrsCoarseOffset, kStartloopAddrsCoarseOffset,
                   kEndloopAddrsCoarseOffset, kKeynum, kVelocity, kSampleModes, kExclusiveClass,
                   kOverridingRootKey, kInstrument, kSampleId, kKeyRange, kVelRange}) {
        m |= std::uint64_t{1} << k;
    }
    return m;
}

// The default modulators every instrument zone starts with. Controllers other than velocity and
// key never move here, so the ones tied to the mod wheel, pressure and pitch wheel add nothing but
// are listed so that a bank can override them. There is no velocity-to-cutoff default: the banks
// we play were voiced on FluidSynth, which leaves it out (their zero-amount velocity-to-cutoff
// entries were written to cancel it), so soft notes keep the brightness and level the bank meant.
constexpr std::array<Sf2Modulator, 9> kDefaultModulators{{
    {0x0502, sf2_gen::kInitialAttenuation, 960, 0, 0},   // velocity, concave, negative
    {0x000D, sf2_gen::kVibLfoToPitch, 50, 0, 0},         // channel pressure
    {0x0081, sf2_gen::kVibLfoToPitch, 50, 0, 0},         // mod wheel
    {0x0587, sf2_gen::kInitialAttenuation, 960, 0, 0},   // CC7 volume
    {0x028A, sf2_gen::kPan, 1000, 0, 0},                 // CC10 pan
    {0x058B, sf2_gen::kInitialAttenuation, 960, 0, 0},   // CC11 expression
    {0x00DB, sf2_gen::kReverbEffectsSend, 200, 0, 0},    // CC91
    {0x00DD, sf2_gen::kChorusEffectsSend, 200, 0, 0},    // CC93
    {0x020E, 0x7FFF, 12700, 0x0010, 0},                  // pitch wheel (pitch is not a generator)
}};

// Controller values at their General MIDI reset state.
double controller_value(int cc) {
    switch (cc) {
        case 7: return 100.0;
        case 10: return 64.0;
        case 11: return 127.0;
        default: return 0.0;
    }
}

// Maps a modulator source to its output in 0..1 (unipolar) or -1..1 (bipolar). The concave and
// convex curves run over the controller's own steps (0..127 maps onto 0..1 and 127 is the curve's
// end), and a negative linear source is 1 - x: that is how FluidSynth, which the banks we play were
// voiced on, shapes velocity and volume.
double source_value(std::uint16_t src, int key, int velocity) {
    int index = src & 0x7F;
    bool cc = (src & 0x80) != 0;
    double raw, range = 128.0;
    if (cc) {
        raw = controller_value(index);
    } else {
        switch (index) {
            case 0: return 1.0;  // no controller
            case 2: raw = velocity; break;
            case 3: raw = key; break;
            case 14: raw = 8192; range = 16384.0; break;   // pitch wheel centred
            case 16: raw = 2; break;                        // pitch wheel sensitivity
            default: raw = 0; break;                        // pressures
        }
    }
    const bool negative = (src & 0x100) != 0;
    const bool bipolar = (src & 0x200) != 0;
    const int type = src >> 10;
    if (type == 0) {
        double x = raw / range;
        if (negative) x = 1.0 - x;
        return bipolar ? 2.0 * x - 1.0 : x;
    }
    double t = (negative ? range - 1.0 - raw : raw) / (range - 1.0);
    auto concave = [](double v) {
        if (v <= 0) return 0.0;
        if (v >= 1) return 1.0;
        return std::clamp(-40.0 / 96.0 * std::log10(1.0 - v), 0.0, 1.0);
    };
    auto curve = [&](double v) {
        switch (type) {
            case 1: return concave(v);
            case 2: return 1.0 - concave(1.0 - v);
            default: return v >= 0.5 ? 1.0 : 0.0;  // switch (and the undefined types)
        }
    };
    if (!bipolar) return curve(t);
    if (type >= 3) return 2.0 * curve(t) - 1.0;
    return t >= 0.5 ? curve(2.0 * (t - 0.5)) : -curve(2.0 * (0.5 - t));
}

void apply_modulator(const Sf2Modulator& m, GeneratorValues& g, int key, int velocity) {
    if (m.destination >= sf2_gen::kCount) return;  // links and non-generator destinations
    double v = m.amount * source_value(m.source, key, velocity) *
               source_value(m.amount_source, key, velocity);
    if (m.transform == 2) v = std::abs(v);
    g[m.destination] += v;
}

// Whether the zone's modulators (ordered by identity) hold one identical to m.
bool overridden(const Sf2Modulator& m, const std::vector<Sf2Modulator>& list,
                std::span<const std::uint32_t> by_identity) {
    const auto id = modulator_identity(m);
    auto it = std::lower_bound(by_identity.begin(), by_identity.end(), id,
                               [&](std::uint32_t i, std::uint64_t v) { return modulator_identity(list[i]) < v; });
    return it != by_identity.end() && modulator_identity(list[*it]) == id;
}

// Applies the modulators of `outer` that `inner` has no identical one for. Both are walked in
// identity order, so a bank's modulator lists cost time in proportion to their lengths, not their
// product.
void apply_unless_overridden(const std::vector<Sf2Modulator>& list, std::span<const std::uint32_t> outer,
                             std::span<const std::uint32_t> inner, GeneratorValues& g, int key, int velocity) {
    std::size_t j = 0;
    for (auto index : outer) {
        const auto id = modulator_identity(list[index]);
        while (j < inner.size() && modulator_identity(list[inner[j]]) < id) ++j;
        if (j < inner.size() && modulator_identity(list[inner[j]]) == id) continue;
        apply_modulator(list[index], g, key, velocity);
    }
}

}  // namespace

struct SoundFontSynth::Impl {
    std::shared_ptr<const SoundFontBank> bank;
    SoundFontSynthSettings settings;
    std::vector<detail::Voice> voices;
    // Indices of the voices that may be sounding, in the order they started; only these are
    // rendered. `listed` marks the members, so a voice cut and restarted before the list is
    // next tidied is not listed twice.
    std::vector<std::uint16_t> sounding;
    std::vector<std::uint8_t> listed;
    std::array<int, kChannels> channel_preset{};
    // Rendered blocks and how far the caller has taken them. A render call renders the whole
    // blocks it needs in one pass (so each voice runs several blocks at once); at most the
    // remainder of one block is left over for the next call, so events still take effect at the
    // next block boundary.
    std::vector<float> block_left;
    std::vector<float> block_right;
    std::size_t block_filled = 0;
    std::size_t block_read = 0;
    float master = 1.0f;
    std::uint64_t serial = 0;

    void program_change(int channel, int program) {
        std::uint16_t bank_number = channel == kPercussionChannel ? kPercussionBank : 0;
        int idx = bank->find_preset(bank_number, static_cast<std::uint16_t>(program));
        // An unknown drum kit falls back to the standard kit.
        if (idx < 0 && bank_number == kPercussionBank) idx = bank->find_preset(kPercussionBank, 0);
        channel_preset[static_cast<std::size_t>(channel)] = idx;
    }

    detail::Voice* free_voice(std::uint64_t current) {
        detail::Voice* best = nullptr;
        for (auto& v : voices) {
            if (!v.active()) return &v;
        }
        // Steal the quietest released voice, else the oldest voice of an earlier note.
        for (auto& v : voices) {
            if (v.released() && (best == nullptr || v.current_gain() < best->current_gain())) best = &v;
        }
        if (best != nullptr) return best;
        for (auto& v : voices) {
            if (v.serial() != current && (best == nullptr || v.serial() < best->serial())) best = &v;
        }
        return best;
    }

    // Returns whether a voice was started.
    bool start_zone(const SoundFontPreset& preset, const SoundFontZone& pz,
                    const SoundFontInstrument& inst, const SoundFontZone& iz, int channel, int key,
                    int velocity) {
        // Compile-time tables: a function-local static would take a guard on the audio thread.
        static constexpr GeneratorValues kDefaults = default_generators();
        static constexpr std::uint64_t kInstrumentOnly = instrument_only_mask();
        GeneratorValues g = kDefaults;
        for (std::uint16_t k = 0; k < sf2_gen::kCount; ++k) {
            if (iz.has(k)) g[k] = iz.generators[k];
            else if (inst.global.has(k)) g[k] = inst.global.generators[k];
            if ((kInstrumentOnly >> k) & 1u) continue;
            if (pz.has(k)) g[k] += pz.generators[k];
            else if (preset.global.has(k)) g[k] += preset.global.generators[k];
        }
        // The attenuation generator counts 0.4 cB per unit, as on the EMU hardware SoundFonts were
        // voiced on (and as FluidSynth plays them); modulator contributions count in full.
        g[sf2_gen::kInitialAttenuation] *= kAttenuationGeneratorScale;
        int mod_velocity = g[sf2_gen::kVelocity] >= 0 ? static_cast<int>(std::min(g[sf2_gen::kVelocity], 127.0)) : velocity;
        int mod_key = g[sf2_gen::kKeynum] >= 0 ? static_cast<int>(std::min(g[sf2_gen::kKeynum], 127.0)) : key;
        const auto& inst_mods = bank->instrument_modulators();
        auto inst_zone = bank->zone_modulators(iz, false);
        auto inst_zone_order = bank->zone_modulators_by_identity(iz, false);
        auto inst_global_order = bank->zone_modulators_by_identity(inst.global, false);
        for (const auto& m : kDefaultModulators) {
            if (!overridden(m, inst_mods, inst_zone_order) && !overridden(m, inst_mods, inst_global_order)) {
                apply_modulator(m, g, mod_key, mod_velocity);
            }
        }
        apply_unless_overridden(inst_mods, inst_global_order, inst_zone_order, g, mod_key, mod_velocity);
        for (const auto& m : inst_zone) apply_modulator(m, g, mod_key, mod_velocity);
        const auto& preset_mods = bank->preset_modulators();
        apply_unless_overridden(preset_mods, bank->zone_modulators_by_identity(preset.global, true),
                                bank->zone_modulators_by_identity(pz, true), g, mod_key, mod_velocity);
        for (const auto& m : bank->zone_modulators(pz, true)) apply_modulator(m, g, mod_key, mod_velocity);

        int exclusive = static_cast<int>(std::clamp(g[sf2_gen::kExclusiveClass], 0.0, 127.0));
        if (exclusive != 0) {
            for (auto& v : voices) {
                if (v.active() && v.channel() == channel && v.exclusive_class() == exclusive &&
                    v.serial() != serial) {
                    v.release_fast();
                }
            }
        }
        detail::Voice* voice = free_voice(serial);
        if (voice == nullptr) return false;
        const auto& sample = bank->sample_headers()[static_cast<std::size_t>(iz.target)];
        voice->kill();
        if (!voice->start(g, sample, bank->sample_data(), settings.sample_rate, channel, key, serial)) return false;
        auto index = static_cast<std::size_t>(voice - voices.data());
        if (listed[index] == 0) {
            listed[index] = 1;
            sounding.push_back(static_cast<std::uint16_t>(index));
        }
        return true;
    }

    void note_on(int channel, int key, int velocity) {
        int idx = channel_preset[static_cast<std::size_t>(channel)];
        if (idx < 0) return;
        ++serial;
        const auto& preset = bank->presets()[static_cast<std::size_t>(idx)];
        // One note starts at most as many voices as the synthesizer has, whatever the bank's zones.
        std::size_t started = 0;
        for (const auto& pz : preset.zones) {
            if (!pz.matches(key, velocity)) continue;
            const auto& inst = bank->instruments()[static_cast<std::size_t>(pz.target)];
            for (const auto& iz : inst.zones) {
                if (!iz.matches(key, velocity)) continue;
                if (start_zone(preset, pz, inst, iz, channel, key, velocity)) ++started;
                if (started == voices.size()) return;
            }
        }
    }

    void render_blocks(std::size_t blocks) {
        block_filled = blocks * settings.block_size;
        block_read = 0;
        // When every voice is centred both channels get the same sums, in the same order: the
        // left one is made and copied.
        const bool centred = std::all_of(sounding.begin(), sounding.end(), [&](auto i) { return voices[i].centred(); });
        std::fill_n(block_left.begin(), block_filled, 0.0f);
        if (!centred) std::fill_n(block_right.begin(), block_filled, 0.0f);
        std::size_t kept = 0;
        for (auto index : sounding) {
            auto& v = voices[index];
            v.render(block_left.data(), centred ? nullptr : block_right.data(), static_cast<int>(settings.block_size),
                     static_cast<int>(blocks), master);
            if (v.active()) sounding[kept++] = index;
            else listed[index] = 0;
        }
        sounding.resize(kept);
        if (centred) std::copy_n(block_left.begin(), block_filled, block_right.begin());
    }
};

SoundFontSynth::SoundFontSynth(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SoundFontSynth::SoundFontSynth(SoundFontSynth&&) noexcept = default;
SoundFontSynth& SoundFontSynth::operator=(SoundFontSynth&&) noexcept = default;
SoundFontSynth::~SoundFontSynth() = default;

std::expected<SoundFontSynth, SynthError> new_soundfont_synth(
    std::shared_ptr<const SoundFontBank> bank, const SoundFontSynthSettings& s) {
    if (!bank) return std::unexpected(SynthError::invalid_input("bank must be a loaded SoundFont bank"));
    if (s.sample_rate < 16000 || s.sample_rate > 192000) {
        return std::unexpected(SynthError::invalid_input(
            fmt::format("sample rate must be in 16000..=192000 Hz, got {}", s.sample_rate)));
    }
    if (s.block_size < 8 || s.block_size > 1024) {
        return std::unexpected(SynthError::invalid_input(
            fmt::format("block size must be in 8..=1024 frames, got {}", s.block_size)));
    }
    if (s.maximum_polyphony < 8 || s.maximum_polyphony > 256) {
        return std::unexpected(SynthError::invalid_input(
            fmt::format("maximum polyphony must be in 8..=256 voices, got {}", s.maximum_polyphony)));
    }
    if (s.enable_reverb_and_chorus) {
        return std::unexpected(SynthError::invalid_input(
            "reverb and chorus are not built in: enable_reverb_and_chorus must be false"));
    }
    auto impl = std::make_unique<SoundFontSynth::Impl>();
    impl->bank = std::move(bank);
    impl->settings = s;
    impl->voices.resize(s.maximum_polyphony);
    impl->sounding.reserve(s.maximum_polyphony);
    impl->listed.assign(s.maximum_polyphony, 0);
    impl->block_left.assign(kMaxRenderFrames / s.block_size * s.block_size, 0.0f);
    impl->block_right.assign(impl->block_left.size(), 0.0f);
    for (int c = 0; c < kChannels; ++c) impl->program_change(c, 0);
    return SoundFontSynth(std::move(impl));
}

void SoundFontSynth::process_midi_message(int channel, int command, int data1, int data2) {
    if (channel < 0 || channel >= kChannels || data1 < 0 || data1 > 127 || data2 < 0 || data2 > 127) {
        return;
    }
    switch (command & 0xF0) {
        case 0x80: note_off(channel, data1); break;
        case 0x90: note_on(channel, data1, data2); break;
        case 0xB0:
            if (data1 == 120 || data1 == 123) note_off_all_channel(channel, data1 == 120);
            break;
        case 0xC0: program_change(channel, data1); break;
        default: break;
    }
}

void SoundFontSynth::program_change(int channel, int program) {
    if (channel < 0 || channel >= kChannels || program < 0 || program > 127) return;
    impl_->program_change(channel, program);
}

void SoundFontSynth::note_on(int channel, int key, int velocity) {
    if (channel < 0 || channel >= kChannels || key < 0 || key > 127 || velocity < 0 || velocity > 127) {
        return;
    }
    if (velocity == 0) {
        note_off(channel, key);
        return;
    }
    impl_->note_on(channel, key, velocity);
}

void SoundFontSynth::note_off(int channel, int key) {
    for (auto& v : impl_->voices) {
        if (v.active() && v.channel() == channel && v.key() == key) v.release();
    }
}

void SoundFontSynth::note_off_all(bool immediate) {
    for (auto& v : impl_->voices) {
        if (immediate) v.kill();
        else v.release();
    }
    if (immediate) {
        // What is left of the current block was rendered before the cut; drop it too.
        auto& i = *impl_;
        std::fill(i.block_left.begin() + static_cast<std::ptrdiff_t>(i.block_read),
                  i.block_left.begin() + static_cast<std::ptrdiff_t>(i.block_filled), 0.0f);
        std::fill(i.block_right.begin() + static_cast<std::ptrdiff_t>(i.block_read),
                  i.block_right.begin() + static_cast<std::ptrdiff_t>(i.block_filled), 0.0f);
    }
}

void SoundFontSynth::note_off_all_channel(int channel, bool immediate) {
    for (auto& v : impl_->voices) {
        if (!v.active() || v.channel() != channel) continue;
        if (immediate) v.kill();
        else v.release();
    }
}

void SoundFontSynth::set_master_volume(float volume) {
    if (std::isfinite(volume)) impl_->master = std::max(volume, 0.0f);
}

void SoundFontSynth::render(std::span<float> left, std::span<float> right) {
    auto& i = *impl_;
    const std::size_t n = std::min(left.size(), right.size());
    const std::size_t block = i.settings.block_size;
    std::size_t pos = 0;
    dsp::FlushSubnormals flushed;
    const std::size_t most_blocks = i.block_left.size() / block;
    while (pos < n) {
        if (i.block_read == i.block_filled) i.render_blocks(std::min((n - pos + block - 1) / block, most_blocks));
        std::size_t count = std::min(i.block_filled - i.block_read, n - pos);
        std::copy_n(i.block_left.begin() + static_cast<std::ptrdiff_t>(i.block_read), count, left.begin() + static_cast<std::ptrdiff_t>(pos));
        std::copy_n(i.block_right.begin() + static_cast<std::ptrdiff_t>(i.block_read), count, right.begin() + static_cast<std::ptrdiff_t>(pos));
        i.block_read += count;
        pos += count;
    }
}

std::size_t SoundFontSynth::active_voice_count() const {
    return static_cast<std::size_t>(std::count_if(impl_->voices.begin(), impl_->voices.end(),
                                                  [](const auto& v) { return v.active(); }));
}

const SoundFontSynthSettings& SoundFontSynth::settings() const { return impl_->settings; }
const std::shared_ptr<const SoundFontBank>& SoundFontSynth::bank() const { return impl_->bank; }

}  // namespace synth
