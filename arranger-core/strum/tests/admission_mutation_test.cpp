// Sources planned by the catalog road (strokes, route, witness pass, notes), then one field at a
// time changed: admission either refuses with one of its own texts or admits with a witness that
// verifies. Nothing may throw.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "arranger/services.hpp"
#include "arranger/strum/admission.hpp"
#include "guitar_part_fixture.hpp"
#include "rhythm/humanize_hash.hpp"

namespace arranger {
namespace {

using namespace testing_fixtures;

// These are the refusal texts with fixed wording, compared whole against error.text, so a reworded
// refusal fails the trials until its entry here follows. Texts that carry computed numbers cannot
// be listed and are matched by their opening words in known_refusal.
const std::set<std::string>& admission_texts() {
    static const std::set<std::string> texts = {
        "note identity/span/string/voicing mismatch",
        "notes must be in performed onset order",
        "note voicing index",
        "one physical string holds overlapping note gates",
        "gestures must be in strict performed onset order",
        "gesture identity/membership",
        "gesture references absent note",
        "note does not belong to its declared gesture",
        "sweep has nonphysical string/onset order",
        "gesture boundary does not match actual notes",
        "catalog harmony has no actual complete guitar entry",
        "catalog harmonic entry omits an authorized physical chord string",
        "unowned guitar note",
        "rest/control range",
        "sounding note gate crosses explicit silence",
        "voicing context index",
        "voicing provenance/bounds",
        "overlapping or unordered harmonic realizations",
        "fret outside captured neck",
        "absolute string pitch/open/capo disagrees with fret",
        "voicing string count/span",
        "no shared four-finger/barre assignment",
        "stored fingering is not the shared witness",
        "authored characteristic chord tone missing",
        "authored slash bass is not the actual lowest pitch",
        "unauthorized harmonic material in realized strings",
        "invalid physical clock",
        "tempo exceeds captured physical planning ceiling",
        "one guitar cannot silently change captured setup/hand limits across sources",
        "optional omission bounds",
        "held note is shorter than declared minimum gate",
        "pick crossed strings faster than captured sweep bound",
    };
    return texts;
}

// Works on error.text, which lacks the leading "guitar performance: " of the full message; with
// that prefix neither the set lookup nor starts_with would match. The pick and preparation
// refusals contain tick counts that change with the mutation, so only their first words are
// compared.
bool known_refusal(const GuitarPlanError& error) {
    if (admission_texts().contains(error.text)) return true;
    if (error.kind == GuitarPlanErrorKind::Options) return true;  // the planner input's own checks
    return error.text.starts_with("one pick has ") ||
           error.text.starts_with("selected shared phrase needs ");
}

using Mutation = std::function<void(CapturedGuitarSource&, std::uint64_t pick, std::int64_t delta)>;

// The sum is formed in signed 64-bit arithmetic and cast back, so an unsigned field at 0 nudged by
// -1 wraps to its largest value: 255 for eight bits, 2^64 - 1 for a tick. Admission meets such
// extremes as well as off-by-one values.
template <typename T>
void nudge(T& field, std::int64_t delta) {
    field = static_cast<T>(static_cast<std::int64_t>(field) + delta);
}

std::vector<std::pair<const char*, Mutation>> mutations() {
    // f is captured by copy because the returned closure outlives this call. The modulo turns any
    // pick into a valid index, for example pick 20 among 17 notes changes index 3, but it needs a
    // list that is not empty.
    auto note = [](auto f) {
        return [f](CapturedGuitarSource& s, std::uint64_t pick, std::int64_t d) {
            f(s.notes[pick % s.notes.size()], d);
        };
    };
    // Only the gesture's own record changes; its notes keep their values, so the two descriptions
    // of one stroke disagree afterwards.
    auto gesture = [](auto f) {
        return [f](CapturedGuitarSource& s, std::uint64_t pick, std::int64_t d) {
            f(s.gestures[pick % s.gestures.size()], d);
        };
    };
    auto voicing = [](auto f) {
        return [f](CapturedGuitarSource& s, std::uint64_t pick, std::int64_t d) {
            f(s.voicings[pick % s.voicings.size()], d);
        };
    };
    // Most entries move a field by exactly one. Velocity, tempo and the hand limits take larger
    // steps (64, 100 BPM, 40 ms, 100 ms, 20), since one unit there could stay within the permitted
    // range.
    return {
        {"note onset", note([](GuitarNote& n, std::int64_t d) { nudge(n.onset_tick, d); })},
        {"note end", note([](GuitarNote& n, std::int64_t d) { nudge(n.end_tick, d); })},
        {"note string", note([](GuitarNote& n, std::int64_t d) { nudge(n.string, d); })},
        {"note fret", note([](GuitarNote& n, std::int64_t d) { nudge(n.fret, d); })},
        {"note pitch", note([](GuitarNote& n, std::int64_t d) { nudge(n.pitch, d); })},
        {"note velocity", note([](GuitarNote& n, std::int64_t d) { nudge(n.velocity, d * 64); })},
        {"note voicing", note([](GuitarNote& n, std::int64_t d) { nudge(n.voicing, d); })},
        {"note gesture", note([](GuitarNote& n, std::int64_t d) { nudge(n.gesture_id, d); })},
        {"note id", note([](GuitarNote& n, std::int64_t d) { nudge(n.note_id, d); })},
        {"note direction", note([](GuitarNote& n, std::int64_t) { n.direction ^= 1; })},
        {"gesture first onset", gesture([](GuitarGesture& g, std::int64_t d) { nudge(g.first_onset_tick, d); })},
        {"gesture last onset", gesture([](GuitarGesture& g, std::int64_t d) { nudge(g.last_onset_tick, d); })},
        {"gesture voicing", gesture([](GuitarGesture& g, std::int64_t d) { nudge(g.voicing, d); })},
        {"gesture id", gesture([](GuitarGesture& g, std::int64_t d) { nudge(g.gesture_id, d); })},
        {"gesture note", gesture([](GuitarGesture& g, std::int64_t d) { nudge(g.note_ids.back(), d); })},
        {"gesture drops a note", gesture([](GuitarGesture& g, std::int64_t) {
             // The last id is kept so that the gesture never becomes empty. The dropped note stays
             // in source.notes and last_onset_tick is not adjusted, so ownership and boundary both
             // stop matching.
             if (g.note_ids.size() > 1) g.note_ids.pop_back();
         })},
        {"voicing start", voicing([](GuitarVoicing& v, std::int64_t d) { nudge(v.start_tick, d); })},
        {"voicing end", voicing([](GuitarVoicing& v, std::int64_t d) { nudge(v.end_tick, d); })},
        {"voicing occurrence", voicing([](GuitarVoicing& v, std::int64_t d) { nudge(v.occurrence, d); })},
        {"voicing fret", voicing([](GuitarVoicing& v, std::int64_t d) {
             // A delta of -1 selects string 0 and +1 selects string 2. A string that is open or
             // muted is left as it is, so this trial may change nothing and admit.
             auto& f = v.frets[static_cast<std::size_t>(d + 1) % 6];
             if (f.is_fretted()) nudge(f.fret, d);
         })},
        {"voicing pitch", voicing([](GuitarVoicing& v, std::int64_t d) {
             auto& p = v.pitches[static_cast<std::size_t>(d + 1) % 6];
             if (p) nudge(*p, d);
         })},
        {"voicing symbol", voicing([](GuitarVoicing& v, std::int64_t d) {
             // Frets and pitches stay while the symbol changes. A voicing starting at 7680 gets F
             // for delta -1 (index 0 + 2) and Dm7 for +1 (index 2 + 2). If that is the symbol it
             // already had, the source is unchanged.
             static const char* const symbols[] = {"C", "Am", "F", "G7", "Dm7", "E", "Cmaj7", "C/E"};
             v.chord_symbol = symbols[static_cast<std::size_t>(d + 1 + v.start_tick / 3840) % 8];
         })},
        {"tempo", [](CapturedGuitarSource& s, std::uint64_t, std::int64_t d) { s.tempo_bpm += static_cast<float>(d) * 100.0f; }},
        {"length", [](CapturedGuitarSource& s, std::uint64_t, std::int64_t d) { nudge(s.length_ticks, d); }},
        {"gate", [](CapturedGuitarSource& s, std::uint64_t, std::int64_t d) { nudge(s.setups[0].input.hand.minimum_gate_ms, d * 40); }},
        {"pick recovery", [](CapturedGuitarSource& s, std::uint64_t, std::int64_t d) { nudge(s.setups[0].input.hand.pick_recovery_ms, d * 100); }},
        {"grip base", [](CapturedGuitarSource& s, std::uint64_t, std::int64_t d) { nudge(s.setups[0].input.hand.grip_base_weight, d * 20); }},
    };
}

TEST(GuitarAdmissionMutations, PlannedSourcesAdmitAndSingleFieldChangesAreRefusedOrVerified) {
    const auto song = chart_song(8, {"C", "Am", "F", "G7", "N.C.", "Dm7", "E", "Cmaj7"});
    const auto all = mutations();
    // The mode also seeds the draws below, so each planned part gets its own repeatable sequence
    // of mutations.
    for (const std::uint8_t mode : {kNoPlayingMode, std::uint8_t{0}, std::uint8_t{6}}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto setup = setup_of(style::BuiltinStyle::ModernPop, mode, 0, 0.6f);
        auto planned = plan_guitar_part(song, setup);
        ASSERT_TRUE(planned.has_value()) << planned.error().message;
        // The source and its stored witness must name the same policy, or admission refuses before
        // looking at any note. The witness is then recomputed under that policy, and this baseline
        // has to verify before a mutation can tell anything.
        planned->policy_revision = 2;
        planned->witness.policy_revision = 2;
        auto witness = admit_guitar_source(*planned);
        ASSERT_TRUE(witness.has_value()) << witness.error().message;
        planned->witness = *witness;
        ASSERT_TRUE(verify_stored_physical_witness(*planned).has_value());

        std::size_t refused = 0;
        for (std::uint64_t trial = 0; trial < 400; ++trial) {
            const auto draw = [&](std::uint64_t tag) {
                // The same mode, trial and tag give the same draw, so a failing trial can be
                // repeated from its trace. Separate tags keep the choice of mutation, target and
                // sign apart.
                return rhythm::seeded_unit(mode, trial, rhythm::shifted_tag(tag));
            };
            // The index stays in range only while the draw is below 1; a draw of exactly 1 would
            // point one past the last entry.
            const auto& [name, mutate] =
                all[static_cast<std::size_t>(draw(rhythm::stream_tag("MUTA")) * all.size())];
            const std::uint64_t pick = static_cast<std::uint64_t>(draw(rhythm::stream_tag("PICK")) * 1e9);
            const std::int64_t delta = draw(rhythm::stream_tag("SIGN")) < 0.5 ? -1 : 1;
            SCOPED_TRACE(testing::Message() << name << " pick " << pick << " delta " << delta);
            // Each trial starts from a fresh copy, so changes never pile up and a refusal belongs
            // to one mutation.
            CapturedGuitarSource source = *planned;
            mutate(source, pick, delta);
            const auto result = admit_guitar_source(source);
            if (!result) {
                ++refused;
                EXPECT_TRUE(known_refusal(result.error())) << result.error().message;
                continue;
            }
            // Verification compares the stored witness with a recomputed one, so the new witness
            // has to be stored first; the old one may no longer fit the changed source.
            source.witness = *result;
            EXPECT_TRUE(verify_stored_physical_witness(source).has_value());
        }
        // Counted per mode: more than a quarter of the 400 trials must be refused. Without this
        // floor the test would also pass if admission accepted everything or the mutations stopped
        // having an effect.
        EXPECT_GT(refused, 100u);
    }
}

}  // namespace
}  // namespace arranger
