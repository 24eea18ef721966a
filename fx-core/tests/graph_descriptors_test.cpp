/*
 * Checks the parameter catalogue that describes each node kind, and the steps that turn a
 * catalogue row into a usable parameter. Rows come from descriptors_for_kind; host_bind_descriptor
 * narrows a row's range to a sample rate, and constrain_parameter_value or new_parameter_slot then
 * fits a value into a range. The ParameterCatalogue tests look at the raw rows, the
 * ParameterBinding tests at the later steps. Kinds are walked by numeric code, so the order of
 * codes and of rows within a kind is part of what is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fx/graph/descriptors.hpp"
#include "fx/graph/studio_shape.hpp"
#include "support/format.hpp"

namespace {

using fx::NodeKind;
using fx::NodeKindCode;
using fx::ParameterDescriptor;

// The list of a kind as a node sees it, with the echo at its largest capacity and the biquad in
// its peaking shape (the forms the catalogue prints).
std::vector<ParameterDescriptor> full_list(std::uint8_t code) {
    if (code == 4) return fx::descriptors_for_kind(NodeKind::echo(5000.0f));
    return fx::descriptors_for_kind(NodeKind{code});
}

// Builds one tab-separated line in the column order of the golden file. The unary plus prints the
// 8-bit code and id as numbers; without it the stream would write them as characters.
std::string row_text(std::uint8_t code, std::size_t position, const ParameterDescriptor& d) {
    using support::format_float;
    std::ostringstream out;
    out << +code << '\t' << position << '\t' << d.name << '\t' << d.unit << '\t' << format_float(d.min) << '\t'
        << format_float(d.max) << '\t' << format_float(d.default_value) << '\t' << format_float(d.smoothing_ms)
        << '\t' << +d.id << '\t' << (d.integer ? "yes" : "no");
    return out.str();
}

// Compares text rather than numbers, so a change in order, name, unit, formatting or value shows
// up as a differing row. Rows are gathered by kind code and then by position, which is the order
// the golden file must follow.
TEST(ParameterCatalogue, MatchesTheGoldenRowsOneByOne) {
    // The directory macro must expand to a string literal, since it is joined to the file name by
    // literal concatenation.
    std::ifstream file(TESSALY_TEST_DATA_DIR "/parameter_descriptors.tsv");
    ASSERT_TRUE(file) << "golden file missing";
    std::vector<std::string> golden;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line[0] != '#') golden.push_back(line);
    }
    std::vector<std::string> actual;
    for (std::uint8_t code = 0; code < fx::kNodeKindCount; ++code) {
        const auto list = full_list(code);
        for (std::size_t i = 0; i < list.size(); ++i) actual.push_back(row_text(code, i, list[i]));
    }
    // The 35 list lengths in the kind table further down add up to 423 as well, so adding a
    // parameter means updating the golden file, this count and that table. Both sizes are asserted
    // first because the loop indexes the two vectors together.
    ASSERT_EQ(golden.size(), 423u);
    ASSERT_EQ(actual.size(), golden.size());
    for (std::size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(actual[i], golden[i]) << "row " << i;
}

TEST(ParameterCatalogue, EveryRowHoldsItsDefaultAndWholeIntegerBounds) {
    for (std::uint8_t code = 0; code < fx::kNodeKindCount; ++code) {
        // A fresh set for each kind: ids must be unique within a kind but may recur in others, as
        // id 7 does.
        std::set<std::uint8_t> ids;
        for (const ParameterDescriptor& d : full_list(code)) {
            SCOPED_TRACE(std::string(d.name) + " of kind " + std::to_string(code));
            EXPECT_LE(d.min, d.default_value);
            EXPECT_LE(d.default_value, d.max);
            EXPECT_GE(d.smoothing_ms, 0.0);
            // Values are clamped first and rounded after, so a fractional bound could let a result
            // escape its range: a maximum of 4.5 would clamp 9 to 4.5 and then round it to 5.
            if (d.integer) {
                EXPECT_EQ(d.min, std::trunc(d.min));
                EXPECT_EQ(d.max, std::trunc(d.max));
                EXPECT_EQ(d.default_value, std::trunc(d.default_value));
            }
            EXPECT_TRUE(ids.insert(d.id).second) << "id " << +d.id << " twice in one kind";
            // Id 7 is the dry/wet or mix control wherever it appears.
            if (d.id == 7) {
                // Searching for "ix" accepts both "Mix" and "mix".
                EXPECT_TRUE(d.name.find("wet") != d.name.npos || d.name.find("ix") != d.name.npos);
            }
        }
    }
}

TEST(ParameterCatalogue, ListLengthsMatchTheKindTableAndTheStudioShapes) {
    // Indexed by kind code, so expected[4] = 10 is the echo and expected[0] = 0 the input node. A
    // new kind needs an entry here, or the loop below reads past the end.
    const std::vector<std::size_t> expected = {0,  2,  1,  3,  10, 9,  8,  9,  16, 2,  7,  4,  15, 13, 13, 8,  7, 7,
                                               8,  8,  15, 8,  13, 32, 16, 18, 16, 18, 38, 21, 11, 15, 17, 17, 18};
    for (std::uint8_t code = 0; code < fx::kNodeKindCount; ++code) {
        SCOPED_TRACE(+code);
        EXPECT_EQ(full_list(code).size(), expected[code]);
        const auto shape = fx::shape_for_node_code(code, 48000.0f);
        ASSERT_TRUE(shape.has_value());
        // The outer result only says that the lookup succeeded; the inner one is empty for kinds
        // without a studio shape, which have no second count to compare.
        if (*shape) {
            EXPECT_EQ(fx::studio_shape_parameter_count((*shape)->kind), expected[code]);
        }
    }
}

// 35 is the first code past the last kind, 34, and 255 is the largest an 8-bit code can hold.
// Unknown codes give an empty list rather than an error.
TEST(ParameterCatalogue, InputNodeAndUnknownCodesHaveNoParameters) {
    EXPECT_TRUE(fx::descriptors_for_kind(NodeKind{0}).empty());
    EXPECT_TRUE(fx::descriptors_for_kind(NodeKind{35}).empty());
    EXPECT_TRUE(fx::descriptors_for_kind(NodeKind{255}).empty());
}

// Dropping the gain moves Q from position 2 to position 1, yet its id stays 4. Address parameters
// by id, since positions depend on the shape.
TEST(ParameterCatalogue, BiquadShapesWithoutGainListFrequencyThenQ) {
    for (std::uint8_t shape = 0; shape <= 4; ++shape) {
        SCOPED_TRACE(+shape);
        const auto list = fx::descriptors_for_kind(NodeKind::make(NodeKindCode::Biquad, shape));
        if (shape <= 2) {
            ASSERT_EQ(list.size(), 3u);
            EXPECT_EQ(list[1].name, "Gain");
        } else {
            ASSERT_EQ(list.size(), 2u);
            EXPECT_EQ(list[0].name, "Frequency");
            EXPECT_EQ(list[0].id, 2);
            EXPECT_EQ(list[1].name, "Q");
            EXPECT_EQ(list[1].id, 4);
        }
    }
}

// The maximum is the capacity itself and the default is the smaller of 350 ms and the capacity:
// 120 gives 120, 1000 gives 350, and 350 sits right on the boundary.
TEST(ParameterCatalogue, EchoDelayFollowsTheCapacity) {
    struct Case {
        float capacity;
        double max, default_value;
    };
    for (const Case c : {Case{120.0f, 120.0, 120.0}, Case{1000.0f, 1000.0, 350.0}, Case{350.0f, 350.0, 350.0}}) {
        SCOPED_TRACE(c.capacity);
        const auto list = fx::descriptors_for_kind(NodeKind::echo(c.capacity));
        EXPECT_EQ(list[0].name, "Delay");
        EXPECT_EQ(list[0].max, c.max);
        EXPECT_EQ(list[0].default_value, c.default_value);
    }
}

// A smoothing time of 0 means the value jumps to its target in one frame.
TEST(ParameterCatalogue, EchoDelayJumpsWhileItsFeedbackGlides) {
    const auto list = fx::descriptors_for_kind(NodeKind::echo(5000.0f));
    EXPECT_EQ(list[0].smoothing_ms, 0.0);
    EXPECT_EQ(list[1].name, "Feedback");
    EXPECT_EQ(list[1].smoothing_ms, 15.0);
}

// 7.0 is pulled down to the maximum of 4, while 2.5 and 2.6 both round to 3. NaN and infinities
// yield no value at all instead of being clamped to an end of the range.
TEST(ParameterBinding, ConstrainsIntegerParametersByClampingThenRounding) {
    const auto voices = fx::descriptors_for_kind(NodeKind::make(NodeKindCode::Chorus))[0];
    ASSERT_EQ(voices.name, "Voices");
    const auto bound = fx::host_bind_descriptor(voices, 48000.0f);
    ASSERT_TRUE(bound);
    EXPECT_EQ(fx::constrain_parameter_value(*bound, 2.6), 3.0);
    EXPECT_EQ(fx::constrain_parameter_value(*bound, 7.0), 4.0);
    EXPECT_EQ(fx::constrain_parameter_value(*bound, 2.5), 3.0);
    EXPECT_EQ(fx::constrain_parameter_value(*bound, NAN), std::nullopt);
    EXPECT_EQ(fx::constrain_parameter_value(*bound, -INFINITY), std::nullopt);
    // A negative half is needed to tell the rounding modes apart: rounding halves upwards would
    // also turn 2.5 into 3, but would turn -2.5 into -2.
    ParameterDescriptor symmetric{"x", "", -5, 5, 0, 0, 200, true};
    EXPECT_EQ(fx::constrain_parameter_value(symmetric, -2.5), -3.0);  // halves away from zero
}

// The ceiling is a share of the sample rate that differs by parameter: 3600 is 0.45 x 8000 and
// 3360 is 0.42 x 8000. At 48 kHz the second ceiling would be 20160, above the row's own 12500, so
// the row's maximum stands.
TEST(ParameterBinding, CapsFrequenciesBelowNyquistAndFloorsTheEchoDelayAtOneFrame) {
    const auto frequency = fx::descriptors_for_kind(NodeKind::make(NodeKindCode::Biquad))[0];
    const auto at_8k = fx::host_bind_descriptor(frequency, 8000.0f);
    ASSERT_TRUE(at_8k);
    EXPECT_DOUBLE_EQ(at_8k->max, 3600.0);
    EXPECT_EQ(at_8k->default_value, 1000.0);
    EXPECT_EQ(at_8k->min, 20.0);

    const auto detection_high = fx::descriptors_for_kind(NodeKind::make(NodeKindCode::Resonance))[1];
    EXPECT_DOUBLE_EQ(fx::host_bind_descriptor(detection_high, 8000.0f)->max, 3360.0);
    // Ceilings above the catalogue's own max leave it alone.
    EXPECT_EQ(fx::host_bind_descriptor(detection_high, 48000.0f)->max, 12500.0);

    const auto delay = fx::descriptors_for_kind(NodeKind::echo(120.0f))[0];
    for (const float fs : {8000.0f, 44100.0f, 96000.0f}) {
        SCOPED_TRACE(fs);
        const auto bound = fx::host_bind_descriptor(delay, fs);
        ASSERT_TRUE(bound);
        // One frame lasts 1000 / fs milliseconds, 0.125 ms at 8 kHz, so the bound delay cannot
        // fall below a single frame.
        EXPECT_DOUBLE_EQ(bound->min, 1000.0 / fs);
        EXPECT_EQ(bound->max, 120.0);
        EXPECT_EQ(bound->default_value, 120.0);
    }
}

TEST(ParameterBinding, DefaultIsPulledIntoTheBoundRange) {
    // "Sibilance frequency" 650..172800 with default 7000: at 8 kHz the ceiling is 3600.
    const auto sibilance = fx::descriptors_for_kind(NodeKind::make(NodeKindCode::DeEsser))[0];
    const auto bound = fx::host_bind_descriptor(sibilance, 8000.0f);
    ASSERT_TRUE(bound);
    EXPECT_DOUBLE_EQ(bound->default_value, 3600.0);
    // A NaN maximum on a frequency row gives way to the ceiling, 0.45 x 48000 = 21600, whereas the
    // next test shows a NaN minimum being refused.
    ParameterDescriptor nan_max{"Frequency", "Hz", 20, NAN, 1000, 5, 2, false};
    EXPECT_DOUBLE_EQ(fx::host_bind_descriptor(nan_max, 48000.0f)->max, 21600.0);
}

TEST(ParameterBinding, RefusesBadRatesRangesAndValues) {
    const auto level = fx::descriptors_for_kind(NodeKind::make(NodeKindCode::Level))[0];
    // 7999 and 384001 lie just outside the accepted rates; the two checks after the loop show that
    // 8000 and 384000 themselves are accepted.
    for (const float fs : {NAN, INFINITY, 7999.0f, 384001.0f, 0.0f, -48000.0f}) {
        SCOPED_TRACE(fs);
        EXPECT_EQ(fx::host_bind_descriptor(level, fs).error(),
                  fx::graph_build_error(fx::GraphBuildErrorKind::InvalidSampleRate));
    }
    EXPECT_TRUE(fx::host_bind_descriptor(level, 8000.0f));
    EXPECT_TRUE(fx::host_bind_descriptor(level, 384000.0f));

    const auto range_error = fx::invalid_graph_error("invalid physical parameter range");
    // In turn: a reversed range, an infinite maximum, a NaN minimum, and a frequency range that
    // starts at 30000, above the 21600 ceiling at 48 kHz, so that capping leaves nothing of it.
    for (const ParameterDescriptor& bad : {ParameterDescriptor{"x", "", 2, 1, 1, 0, 200, false},
                                           ParameterDescriptor{"x", "", 0, INFINITY, 1, 0, 200, false},
                                           ParameterDescriptor{"x", "", NAN, 1, 1, 0, 200, false},
                                           ParameterDescriptor{"Freq", "Hz", 30000, 40000, 30000, 0, 2, false}}) {
        SCOPED_TRACE(bad.min);
        EXPECT_EQ(fx::host_bind_descriptor(bad, 48000.0f).error(), range_error);
    }

    // A non-finite value is an error here, while a finite one outside the range is clamped: 9.0
    // becomes 4.0 below.
    const auto non_finite = fx::invalid_graph_error("non-finite physical effect parameter");
    for (const double value : {double(NAN), double(INFINITY), -double(INFINITY)}) {
        EXPECT_EQ(fx::new_parameter_slot(level, 3, value, 48000.0f).error(), non_finite);
    }
    const auto slot = fx::new_parameter_slot(level, 3, 9.0, 48000.0f);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->value, 4.0);
    EXPECT_EQ(slot->node_identity, 3u);
    EXPECT_EQ(slot->id, 0);
}

}  // namespace
