// Our SoundFont synthesizer side by side with FluidSynth on the same bank bytes (the built-in
// Guitar, Bass and Drums banks, reverb and chorus off, 48 kHz): the same pitch, loudness and
// 10 ms loudness contour note by note across the velocity range, and the same contour per part
// on a dense passage.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "soundfont_measure.hpp"
#include "support/testing/reference_tool.hpp"
#include "synth/soundfont_synth.hpp"
#include "synth/testing/soundfont_fixture.hpp"
#include "synth/testing/soundfont_passage.hpp"

namespace synth {
namespace {

using testing::loudness_contour;
using testing::rms;
using testing::to_db;

constexpr int kRate = 48000;
constexpr std::size_t kContourWindow = kRate / 100;  // 10 ms

std::string bank_path(const char* name) {
    return std::string(TESSALY_BINARY_DIR) + "/player-core/banks/" + name + ".sf2";
}

// One MIDI event of a score; velocity 0 ends the note. Frames are multiples of 64, where
// FluidSynth (which applies events at 64-frame boundaries) and we both take them exactly.
struct Event {
    std::size_t frame;
    int channel, program, key, velocity;
};

struct Take {
    std::vector<float> left, right;
    std::size_t peak_voices = 0;
};

class Fluid {
public:
    Fluid(const std::string& path, int polyphony) {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
        fluid_settings_setint(settings_, "synth.reverb.active", 0);
        fluid_settings_setint(settings_, "synth.chorus.active", 0);
        fluid_settings_setnum(settings_, "synth.gain", 1.0);
        fluid_settings_setint(settings_, "synth.polyphony", polyphony);
        synth_ = new_fluid_synth(settings_);
        loaded_ = fluid_synth_sfload(synth_, path.c_str(), 1) != FLUID_FAILED;
    }
    ~Fluid() {
        delete_fluid_synth(synth_);
        delete_fluid_settings(settings_);
    }
    Fluid(const Fluid&) = delete;
    Fluid& operator=(const Fluid&) = delete;
    bool loaded() const { return loaded_; }
    // Cuts every voice; FluidSynth applies the cut at its next block, rendered here and dropped.
    void silence() {
        fluid_synth_all_sounds_off(synth_, -1);
        std::vector<float> l(128), r(128);
        render(l, r);
    }
    void event(const Event& e) {
        if (e.velocity == 0) {
            fluid_synth_noteoff(synth_, e.channel, e.key);
            return;
        }
        fluid_synth_program_change(synth_, e.channel, e.program);
        fluid_synth_noteon(synth_, e.channel, e.key, e.velocity);
    }
    void render(std::span<float> l, std::span<float> r) {
        fluid_synth_write_float(synth_, static_cast<int>(l.size()), l.data(), 0, 1, r.data(), 0, 1);
    }
    std::size_t voices() const { return static_cast<std::size_t>(fluid_synth_get_active_voice_count(synth_)); }

private:
    fluid_settings_t* settings_ = new_fluid_settings();
    fluid_synth_t* synth_ = nullptr;
    bool loaded_ = false;
};

class Ours {
public:
    Ours(std::shared_ptr<const SoundFontBank> bank, std::uint32_t polyphony)
        : synth_(*new_soundfont_synth(std::move(bank), {kRate, 16, polyphony, false})) {}
    void event(const Event& e) {
        if (e.velocity == 0) {
            synth_.note_off(e.channel, e.key);
            return;
        }
        synth_.program_change(e.channel, e.program);
        synth_.note_on(e.channel, e.key, e.velocity);
    }
    void render(std::span<float> l, std::span<float> r) { synth_.render(l, r); }
    std::size_t voices() const { return synth_.active_voice_count(); }

private:
    SoundFontSynth synth_;
};

// Plays the events (sorted by frame) and renders `frames` frames in 64-frame steps.
template <typename Synth>
Take play(Synth& synth, const std::vector<Event>& events, std::size_t frames) {
    Take t{std::vector<float>(frames), std::vector<float>(frames)};
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < frames; pos += 64) {
        while (next < events.size() && events[next].frame <= pos) synth.event(events[next++]);
        std::size_t n = std::min<std::size_t>(64, frames - pos);
        synth.render(std::span(t.left).subspan(pos, n), std::span(t.right).subspan(pos, n));
        t.peak_voices = std::max(t.peak_voices, synth.voices());
    }
    return t;
}

struct BankUnderTest {
    const char* name;
    int polyphony;
};

struct Comparison {
    double loudness_db;     // ours minus FluidSynth over the whole take
    double worst_contour_db;  // largest 10 ms window difference among windows that matter
    double correlation;     // of the two dB contours over those windows
};

// Windows within 50 dB of the reference's loudest one count: below that lies the release tail
// that both synthesizers end at slightly different moments.
Comparison compare(const Take& ours, const Take& ref) {
    auto a = loudness_contour(ours.left, ours.right, kContourWindow);
    auto b = loudness_contour(ref.left, ref.right, kContourWindow);
    const double peak = *std::max_element(b.begin(), b.end());
    double worst = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (b[i] < peak - 50.0) continue;
        worst = std::max(worst, std::abs(a[i] - b[i]));
        sa += a[i];
        sb += b[i];
        saa += a[i] * a[i];
        sbb += b[i] * b[i];
        sab += a[i] * b[i];
        ++n;
    }
    double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    double level_a = std::hypot(rms(ours.left), rms(ours.right));
    double level_b = std::hypot(rms(ref.left), rms(ref.right));
    return {to_db(level_a) - to_db(level_b), worst, cov / std::sqrt(va * vb + 1e-30)};
}

TEST(SoundFontOracle, NotesMatchFluidSynthAcrossVelocities) {
    struct Note {
        const char* bank;
        int channel, program, key;
        bool pitched;  // drums have no single pitch to compare
    };
    const Note notes[] = {
        {"guitar", 0, 0, 40, true},  {"guitar", 2, 0, 52, true},  {"guitar", 5, 1, 76, true},
        {"guitar", 3, 2, 64, true},  {"guitar", 1, 7, 45, true},  {"guitar", 4, 8, 59, true},
        {"guitar", 2, 9, 55, true},  {"guitar", 0, 10, 62, true}, {"guitar", 5, 11, 71, true},
        {"bass", 0, 0, 28, true},    {"bass", 0, 1, 40, true},    {"bass", 0, 2, 52, true},
        {"drums", 9, 0, 36, false},  {"drums", 9, 0, 38, false},  {"drums", 9, 1, 42, false},
        {"drums", 9, 0, 46, false},  {"drums", 9, 2, 45, false},  {"drums", 9, 0, 49, false},
        {"drums", 9, 3, 51, false},  {"drums", 9, 0, 44, false},
    };
    for (const char* name : {"guitar", "bass", "drums"}) {
        TESSALY_REQUIRE_REFERENCE(std::filesystem::exists(bank_path(name)), bank_path(name));
    }
    constexpr std::size_t kOn = 19200, kTotal = 38400;  // 0.4 s held, 0.4 s of release
    std::map<std::string, std::shared_ptr<const SoundFontBank>> banks;
    for (const char* name : {"guitar", "bass", "drums"}) {
        banks[name] = testing::read_soundfont_bank(bank_path(name));
        ASSERT_NE(banks[name], nullptr);
    }
    for (const auto& note : notes) {
        const auto& bank = banks[note.bank];
        Fluid fluid(bank_path(note.bank), 256);
        ASSERT_TRUE(fluid.loaded());
        for (int velocity : {20, 40, 64, 100, 127}) {
            SCOPED_TRACE(::testing::Message() << note.bank << " program " << note.program << " key "
                                              << note.key << " velocity " << velocity);
            const std::vector<Event> events{{0, note.channel, note.program, note.key, velocity},
                                            {kOn, note.channel, note.program, note.key, 0}};
            Ours ours_synth(bank, 256);
            auto ours = play(ours_synth, events, kTotal);
            fluid.silence();
            auto ref = play(fluid, events, kTotal);
            auto c = compare(ours, ref);
            double cents = 0;
            if (note.pitched) {
                double f0 = 440.0 * std::exp2((note.key - 69) / 12.0);
                auto at = [&](const Take& t) {
                    return testing::peak_frequency(std::span<const float>(t.left).subspan(2400, 16384), kRate,
                                                   f0 * 0.9, f0 * 1.1);
                };
                cents = 1200.0 * std::log2(at(ours) / at(ref));
            }
            EXPECT_NEAR(cents, 0.0, 3.0);
            EXPECT_NEAR(c.loudness_db, 0.0, 1.5);
            EXPECT_LT(c.worst_contour_db, 3.0);
        }
    }
}

// A dense passage per part, each played on a synthesizer of the part's polyphony: the guitar
// keeps its 48 voices busy, the three parts together sound more than 48 at once.
TEST(SoundFontOracle, DensePassagesFollowFluidSynthPartByPart) {
    std::size_t total_peak = 0;
    for (const auto& passage : {testing::guitar_passage(64), testing::bass_passage(64), testing::drum_passage(64)}) {
        SCOPED_TRACE(passage.bank);
        TESSALY_REQUIRE_REFERENCE(std::filesystem::exists(bank_path(passage.bank)), bank_path(passage.bank));
        auto bank = testing::read_soundfont_bank(bank_path(passage.bank));
        ASSERT_NE(bank, nullptr);
        std::vector<Event> events;
        for (const auto& e : passage.events) events.push_back({e.frame, e.channel, e.program, e.key, e.velocity});
        Fluid fluid(bank_path(passage.bank), static_cast<int>(passage.polyphony));
        ASSERT_TRUE(fluid.loaded());
        Ours ours_synth(bank, passage.polyphony);
        auto ours = play(ours_synth, events, passage.frames);
        auto ref = play(fluid, events, passage.frames);
        auto c = compare(ours, ref);
        EXPECT_GE(c.correlation, 0.98);
        EXPECT_NEAR(c.loudness_db, 0.0, 1.5);
        total_peak += ours.peak_voices;
        if (std::string(passage.bank) == "guitar") {
            EXPECT_EQ(ours.peak_voices, 48u);
        }
    }
    EXPECT_GT(total_peak, 48u);
}

}  // namespace
}  // namespace synth
