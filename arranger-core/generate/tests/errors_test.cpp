/*
 * Pins how the generator's error types are built and worded, and when one drum event counts as
 * covering another. The first two tests build a small error, wrap it in a wider one, then check
 * its kind, its message and the original kept in a variant, so that code catching the wider error
 * can still read the first. The last test runs a table of control and event pairs through
 * drum_control_covers_event, with stroke supplying events that share one onset, length and
 * velocity.
 */
#include "arranger/errors.hpp"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include <fmt/format.h>

#include "arranger/events.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

TEST(GenerationError, WrapsStyleBassAndDrumErrorsWhole) {
    const auto style_error = style::StyleRegistryError::unknown_style_id("xyz");
    const GenerationError style = generation_error_from(style_error);
    EXPECT_EQ(style.kind, GenerationErrorKind::StyleRegistry);
    EXPECT_EQ(style.message, "unknown style id `xyz`");
    // std::get throws when the variant holds another type, so this line checks which alternative
    // was stored as well as its value.
    EXPECT_EQ(std::get<style::StyleRegistryError>(style.payload), style_error);

    const GenerationError bass =
        generation_error_from(make_bass_line_error(BassLineErrorKind::InvalidRoot, "H"));
    EXPECT_EQ(bass.kind, GenerationErrorKind::BassLine);
    EXPECT_EQ(bass.message, "invalid root: H");
    // The payload keeps the bare argument "H"; the "invalid root: " prefix exists only in the
    // message.
    EXPECT_EQ(std::get<BassLineError>(bass.payload).text, "H");

    struct Case {
        DrumError error;
        const char* display;
    };
    const Case drums[] = {
        {make_drum_error(DrumErrorKind::InvalidTiming), "invalid drum timing"},
        {make_drum_error(DrumErrorKind::NoEvents), "no drum events generated"},
        {make_drum_error(DrumErrorKind::InvalidInput, "empty groove"),
         "invalid drum input: empty groove"},
    };
    for (const Case& c : drums) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(c.error.message, c.display);
        // Wrapping adds no prefix of its own: the drum error's message, the case's display text
        // and the formatted wrapper must all be the same string.
        const GenerationError wrapped = generation_error_from(c.error);
        EXPECT_EQ(wrapped.kind, GenerationErrorKind::Drum);
        EXPECT_EQ(fmt::format("{}", wrapped), c.display);
        EXPECT_EQ(std::get<DrumError>(wrapped.payload), c.error);
    }

    // This kind has no smaller error behind it, so it is made from text alone: the factory adds
    // the prefix and leaves the payload at monostate.
    const GenerationError lock =
        make_generation_error(GenerationErrorKind::IncompatibleLock, "tempo changed");
    EXPECT_EQ(lock.message, "locked accompaniment is incompatible: tempo changed");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(lock.payload));
    // A Drum error must carry its DrumError. Building one from bare text would leave the kind and
    // the payload disagreeing, so the factory throws instead of returning it.
    EXPECT_THROW((void)make_generation_error(GenerationErrorKind::Drum, "x"),
                 support::InternalError);
}

TEST(RhythmControlError, DisplaysEveryVariant) {
    EXPECT_EQ(RhythmControlError::source("invalid captured bass event").message,
              "rhythm control source: invalid captured bass event");
    EXPECT_EQ(RhythmControlError::budget().message,
              "rhythm control exceeds its bounded event/work admission");
    const auto at_tick = RhythmControlError::at_tick(
        sequencer::PlaybackPart::Drums, 960,
        "the active source bar has no captured coherent drum entry");
    EXPECT_EQ(at_tick.message,
              "Drums control at tick 960: the active source bar has no captured coherent drum "
              "entry");
    EXPECT_EQ(at_tick.tick, 960u);
    // A second part with tick 0 shows that the name and number come from the arguments, and that a
    // zero tick is still printed.
    EXPECT_EQ(RhythmControlError::at_tick(sequencer::PlaybackPart::Comping, 0, "x").message,
              "Comping control at tick 0: x");

    const DrumKitError kit = make_drum_kit_error(DrumKitErrorKind::EmptyResult);
    // Unlike source(), which puts its own prefix before the text, drum_kit() passes the kit
    // error's message through unchanged.
    const auto wrapped_kit = RhythmControlError::drum_kit(kit);
    EXPECT_EQ(wrapped_kit.kind, RhythmControlErrorKind::DrumKit);
    EXPECT_EQ(wrapped_kit.message, kit.message);
    EXPECT_EQ(std::get<DrumKitError>(wrapped_kit.wrapped), kit);
}

// The fixed length 120 and velocity 90 leave room to move one unit either way, which is how the
// cases below probe each limit.
DrumEvent stroke(sequencer::DrumPiece piece, std::uint8_t articulation, bool accent = false) {
    DrumEvent e;
    e.tick = 960;
    e.length = 120;
    e.velocity = 90;
    e.piece = piece;
    e.articulation = articulation;
    e.accent = accent;
    return e;
}

// The control sets a minimum. The event must start on the same tick, be at least as long and as
// loud, and carry an accent if the control has one.
TEST(DrumControlCoversEvent, NeedsTheSameSoundOnsetAndAtLeastAsMuch) {
    using sequencer::DrumPiece;
    const DrumEvent snare = stroke(DrumPiece::Snare, 0);
    struct Case {
        const char* what;
        DrumEvent control;
        DrumEvent event;
        // Passed on unchanged as the third argument; the cases use 0 for strict and 1 for loose.
        int loose;
        bool expected;
    };
    // Takes the event by value, so an edit changes a copy and the shared snare stays the same for
    // the later cases.
    const auto with = [](DrumEvent e, auto edit) {
        edit(e);
        return e;
    };
    // Against a control of 120 ticks at velocity 90, an event of 121 at 91 passes, while 119 or 89
    // fails. Articulation 2 passes only if the event is also flagged as accented, even when both
    // sides match. Looseness works in opposite directions: an open hi-hat covers a closed one at 0
    // but not at 1, whereas a ride bell covers a plain ride at 1 but not at 0, and a crash bell
    // gains nothing from it.
    const std::vector<Case> cases = {
        {"identical", snare, snare, 0, true},
        {"other articulation", snare, stroke(DrumPiece::Snare, 1), 0, false},
        {"other tick", snare, with(snare, [](DrumEvent& e) { e.tick += 1; }), 0, false},
        {"shorter event", snare, with(snare, [](DrumEvent& e) { e.length -= 1; }), 0, false},
        {"longer and louder event", snare,
         with(snare, [](DrumEvent& e) {
             e.length += 1;
             e.velocity += 1;
         }),
         0, true},
        {"softer event", snare, with(snare, [](DrumEvent& e) { e.velocity -= 1; }), 0, false},
        {"accented control, plain event", stroke(DrumPiece::Snare, 0, true), snare, 0, false},
        {"plain control, accented event", snare, stroke(DrumPiece::Snare, 0, true), 0, true},
        {"accent articulation needs an accented event", stroke(DrumPiece::Snare, 2),
         stroke(DrumPiece::Snare, 2), 0, false},
        {"accent articulation covered by an accented event", stroke(DrumPiece::Snare, 2),
         stroke(DrumPiece::Snare, 2, true), 0, true},
        {"closed hi-hat by open hi-hat", stroke(DrumPiece::ClosedHiHat, 0),
         stroke(DrumPiece::OpenHiHat, 0), 0, true},
        {"closed hi-hat by open hi-hat, loose", stroke(DrumPiece::ClosedHiHat, 0),
         stroke(DrumPiece::OpenHiHat, 0), 1, false},
        {"open hi-hat by closed hi-hat", stroke(DrumPiece::OpenHiHat, 0),
         stroke(DrumPiece::ClosedHiHat, 0), 0, false},
        {"ride by ride bell, loose", stroke(DrumPiece::Ride, 0), stroke(DrumPiece::Ride, 5), 1,
         true},
        {"ride by ride bell, strict", stroke(DrumPiece::Ride, 0), stroke(DrumPiece::Ride, 5), 0,
         false},
        {"crash by crash bell, loose", stroke(DrumPiece::Crash, 0), stroke(DrumPiece::Crash, 5),
         1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drum_control_covers_event(c.control, c.event, c.loose), c.expected);
    }
}

}  // namespace
}  // namespace arranger
