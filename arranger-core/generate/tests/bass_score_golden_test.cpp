// The custom-style bass score pinned event for event: a digest of every field of every event
// each style writes over two charts, three seeds, three densities and two intensities. The
// composition passes are tuned for speed on long charts; this holds them to the notes they
// wrote before any such rework.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arranger/accompaniment/generate/bass_score.hpp"
#include "arranger/style/registry.hpp"
#include "support/sha256.hpp"

namespace arranger {
namespace {

struct ChordAt {
    const char* symbol;
    std::uint64_t beats;
};

// Chords laid end to end from tick 0, `beats` quarters each, ids "k0", "k1", ...
void lay_chords(sequencer::Song& song, std::span<const ChordAt> chords) {
    std::uint64_t tick = 0;
    for (std::size_t i = 0; i < chords.size(); ++i) {
        sequencer::Chord chord;
        chord.id = "k" + std::to_string(i);
        chord.start_tick = tick;
        chord.length_ticks = chords[i].beats * song.ticks_per_quarter;
        (void)sequencer::set_chord_from_symbol(chord, chords[i].symbol);
        song.chords.push_back(chord);
        tick += chord.length_ticks;
    }
    song.length_ticks = tick;
}

// 4/4 at 97 BPM: chords from half a bar to two bars, slash chords and extensions; an intro,
// verse, chorus, two unsectioned bars and an outro.
sequencer::Song common_time_chart() {
    sequencer::Song song;
    song.tempo_bpm = 97.0f;
    const ChordAt cycle[] = {{"C", 4},      {"Am7", 2},   {"F/A", 2},  {"G7", 8},
                             {"Em", 4},     {"A7b9", 4},  {"Dm9", 2},  {"Bb13", 2},
                             {"F#m7b5", 4}, {"B7", 4},    {"Esus4", 2}, {"E", 6}};
    std::vector<ChordAt> chords;
    for (int round = 0; round < 3; ++round) chords.insert(chords.end(), std::begin(cycle), std::end(cycle));
    lay_chords(song, chords);
    const std::uint64_t bar = 4 * song.ticks_per_quarter;
    song.sections.push_back({"i", "Intro", 0, 4 * bar, 1.0f, 0});
    song.sections.push_back({"v", "Verse", 4 * bar, 16 * bar, 1.0f, 2});
    song.sections.push_back({"c", "Chorus", 16 * bar, 28 * bar, 1.0f, 5});
    song.sections.push_back({"o", "Outro", 30 * bar, song.length_ticks, 1.0f, 8});
    return song;
}

// 6/8 at 132 BPM, 480 ticks per quarter, a chart ending half a bar late; one section.
sequencer::Song compound_chart() {
    sequencer::Song song;
    song.tempo_bpm = 132.0f;
    song.ticks_per_quarter = 480;
    song.time_signature = {6, 8};
    const ChordAt cycle[] = {{"Dm", 3}, {"Gm/D", 3}, {"A7", 6}, {"Bbmaj7", 3}, {"C9", 3}, {"Dm", 6}};
    std::vector<ChordAt> chords;
    for (int round = 0; round < 4; ++round) chords.insert(chords.end(), std::begin(cycle), std::end(cycle));
    chords.push_back({"A7sus4", 5});
    lay_chords(song, chords);
    song.sections.push_back({"s", "Verse", 0, song.length_ticks, 1.0f, 3});
    return song;
}

void put(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put(std::vector<std::uint8_t>& bytes, const std::optional<std::string>& text) {
    put(bytes, text ? text->size() + 1 : 0);
    if (text) bytes.insert(bytes.end(), text->begin(), text->end());
}

void put(std::vector<std::uint8_t>& bytes,
         const std::expected<std::vector<BassEvent>, GenerationError>& score) {
    if (!score) {
        put(bytes, UINT64_MAX);
        put(bytes, static_cast<std::uint64_t>(score.error().kind));
        put(bytes, std::optional<std::string>(score.error().message));
        return;
    }
    put(bytes, score->size());
    for (const BassEvent& e : *score) {
        put(bytes, e.chord_label);
        put(bytes, e.source_label);
        put(bytes, e.start_tick);
        put(bytes, e.length);
        put(bytes, e.pitch ? *e.pitch + 1u : 0u);
        bytes.push_back(e.required);
        bytes.push_back(static_cast<std::uint8_t>(e.role));
        bytes.push_back(static_cast<std::uint8_t>(e.technique));
        bytes.push_back(e.attribute);
        bytes.push_back(e.velocity);
    }
}

// The digest (first 16 hex digits) of every score the engine writes over both charts.
std::string score_digest(const style::StyleEngine& engine) {
    const sequencer::Song songs[] = {common_time_chart(), compound_chart()};
    std::vector<std::uint8_t> bytes;
    for (const sequencer::Song& song : songs) {
        // Every chord but the second is played.
        std::vector<std::size_t> played;
        for (std::size_t i = 0; i < song.chords.size(); ++i)
            if (i != 1) played.push_back(i);
        for (std::uint64_t take = 0; take < 3; ++take) {
            for (std::uint8_t density : {0, 1, 2}) {
                for (float intensity : {0.82f, 0.35f}) {
                    GenerationOptions options;
                    options.seed += take;
                    options.bass_density = density;
                    options.intensity = intensity;
                    put(bytes, compose_bass_score(song, played, engine, options, 200.0f));
                }
            }
        }
    }
    return support::sha256_hex(bytes).substr(0, 16);
}

struct Golden {
    const char* name;
    const char* digest;
};

// Compatibility styles as listed; then every built-in style's engine without its catalogue
// recipe, which sends its phrase recipe, bass feel and groove through the custom road.
const Golden kCompatibility[] = {
    {"rock", "2dd75c4f015e2755"},
    {"pop", "0e9fd2ba0526f7cb"},
    {"blues", "7c0e1ac541e54739"},
    {"metal", "1477d03c8df1a567"},
    {"indie", "9226e7f8a886a37c"},
    {"funk", "77196dabe7b068d9"},
    {"punk", "6afb1f367afe37d8"},
    {"country", "d9c626643fa0077f"},
    {"alternative", "c4817032b3716f56"},
    {"jazz", "d113b787c23611c3"},
    {"britpop", "b5cec32b1917bf3b"},
    {"pop-ballad", "5a686b22fb1a8385"},
    {"disco-pop", "cbc8311f4bc35a43"},
    {"slow-blues", "133a9475eec895da"},
    {"blues-rock", "cea5142c15b26153"},
    {"jazz-two-feel", "c458c1a36e535438"},
    {"jazz-ballad", "c458c1a36e535438"},
};
const Golden kBuiltinWithoutCatalog[] = {
    {"pop", "ddcf699089d3874f"},
    {"pop-rock", "ad7884ac72fbdb61"},
    {"synth-pop", "ddcf699089d3874f"},
    {"indie-pop", "361641681c97c75b"},
    {"pop-ballad", "ddcf699089d3874f"},
    {"rock", "ad7884ac72fbdb61"},
    {"alternative", "0a141800b13d0e03"},
    {"indie", "361641681c97c75b"},
    {"hard-rock", "ad7884ac72fbdb61"},
    {"punk", "3a7d679edaa556fe"},
    {"garage-rock", "ad7884ac72fbdb61"},
    {"metal", "ff0251dab1abb702"},
    {"thrash-metal", "ff0251dab1abb702"},
    {"groove-metal", "ff0251dab1abb702"},
    {"alternative-metal", "ff0251dab1abb702"},
    {"progressive-metal", "ff0251dab1abb702"},
    {"blues", "5b0be6d0cea30e8c"},
    {"blues-rock", "8d91b4df338f93a8"},
    {"soul", "76973306e62e665d"},
    {"funk", "7b0f4bea1d8b48c0"},
    {"motown", "76973306e62e665d"},
    {"jazz", "30bd96be89be4176"},
    {"bebop", "30bd96be89be4176"},
    {"cool-jazz", "30bd96be89be4176"},
    {"jazz-fusion", "7b0f4bea1d8b48c0"},
    {"smooth-jazz", "7b0f4bea1d8b48c0"},
    {"latin-jazz", "304347da3a17cb7f"},
    {"boom-bap", "ddcf699089d3874f"},
    {"trap", "ddcf699089d3874f"},
    {"modern-hip-hop", "ddcf699089d3874f"},
    {"contemporary-rnb", "ddcf699089d3874f"},
    {"neo-soul", "ddcf699089d3874f"},
    {"house", "ddcf699089d3874f"},
    {"techno", "ddcf699089d3874f"},
    {"trance", "ddcf699089d3874f"},
    {"drum-and-bass", "ddcf699089d3874f"},
    {"downtempo", "ddcf699089d3874f"},
    {"synthwave", "ddcf699089d3874f"},
    {"folk", "c625a9e30cc1cbb7"},
    {"country", "c625a9e30cc1cbb7"},
    {"bluegrass", "c625a9e30cc1cbb7"},
    {"americana", "c625a9e30cc1cbb7"},
    {"folk-rock", "ad7884ac72fbdb61"},
    {"reggae", "7b0f4bea1d8b48c0"},
    {"ska", "3a7d679edaa556fe"},
    {"bossa-nova", "304347da3a17cb7f"},
    {"samba", "304347da3a17cb7f"},
    {"salsa", "7b0f4bea1d8b48c0"},
    {"latin-pop", "7b0f4bea1d8b48c0"},
    {"classical", "304347da3a17cb7f"},
    {"orchestral", "304347da3a17cb7f"},
    {"cinematic", "304347da3a17cb7f"},
    {"ambient", "304347da3a17cb7f"},
    {"world", "304347da3a17cb7f"},
};

// Each manifest's engine (its catalogue recipe dropped, which a compatibility style never has)
// against its row of the table.
void expect_digests(std::span<const style::StyleManifest> manifests, std::span<const Golden> table) {
    ASSERT_EQ(manifests.size(), table.size());
    for (std::size_t i = 0; i < manifests.size(); ++i) {
        SCOPED_TRACE(manifests[i].id.text());
        EXPECT_EQ(manifests[i].id.text(), table[i].name);
        style::StyleEngine engine = manifests[i].engine;
        engine.catalog_recipe.reset();
        EXPECT_EQ(score_digest(engine), table[i].digest);
    }
}

TEST(CustomBassScoreGolden, CompatibilityStylesWriteTheNotesTheyAlwaysWrote) {
    expect_digests(style::init_compatibility_style_manifests(), kCompatibility);
}

TEST(CustomBassScoreGolden, BuiltinEnginesWithoutTheirCatalogueWriteTheNotesTheyAlwaysWrote) {
    expect_digests(style::init_builtin_style_manifests(), kBuiltinWithoutCatalog);
}

}  // namespace
}  // namespace arranger
