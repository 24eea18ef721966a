/*
 * Builds small exports, writes them in memory and compares the result with bytes written out by
 * hand, with error texts, or with a second encoding of the same input. Export supplies a valid
 * default that each test alters; track_chunks then cuts the file into chunks while checking its
 * framing, and count_events walks a chunk without help from the writer. Random exports cover event
 * counts and the equality of pooled and sequential output. The last tests call the low-level
 * encoders directly, to reach limits that a whole export cannot.
 */
#include "midi/smf_writer.hpp"

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "midi/smf_encode.hpp"
#include "random_smf.hpp"

namespace {

using midi::MidiControl;
using midi::MidiFileHeader;
using midi::MidiNote;
using midi::MidiPart;
using midi::SmfWriteErrorKind;
using midi::TempoMap;
using midi::TimeSignatureChange;
using Bytes = std::vector<std::uint8_t>;

Bytes text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Lets an expected file be spelled out in pieces, mixing text and numeric bytes, one event to a
// piece.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The data of every "MTrk" chunk, after checking the header and chunk framing.
std::vector<Bytes> track_chunks(const Bytes& file) {
    std::vector<Bytes> chunks;
    EXPECT_GE(file.size(), 14u);
    // The expectation above only records a failure and carries on, so this return is what prevents
    // reads past a short file.
    if (file.size() < 14) return chunks;
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), text_bytes("MThd"));
    // The track count is stored high byte first in bytes 10 and 11. The header chunk takes 14
    // bytes: 4 of tag, 4 of length and 6 of data.
    const std::size_t declared = (std::size_t{file[10]} << 8) | file[11];
    std::size_t at = 14;
    // Runs only while a whole 8-byte chunk header remains. Fewer stray bytes end the loop and are
    // caught by the size comparison after it.
    while (at + 8 <= file.size()) {
        EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + 4), text_bytes("MTrk"));
        const std::size_t length = (std::size_t{file[at + 4]} << 24) | (std::size_t{file[at + 5]} << 16) |
                                   (std::size_t{file[at + 6]} << 8) | file[at + 7];
        at += 8;
        // Leaves before the iterators below would run past the buffer.
        if (at + length > file.size()) {
            ADD_FAILURE() << "chunk runs past the end of the file";
            break;
        }
        chunks.emplace_back(file.begin() + at, file.begin() + at + length);
        at += length;
    }
    EXPECT_EQ(at, file.size());
    // The declared count includes the conductor track, so one part gives two chunks.
    EXPECT_EQ(chunks.size(), declared);
    return chunks;
}

// Number of events in a track chunk's data, following deltas, running status and meta lengths.
std::size_t count_events(const Bytes& data) {
    // Position shared with the varlen lambda, which advances it as it reads.
    std::size_t at = 0, events = 0;
    std::uint8_t running = 0;
    // Joins 7-bit groups, highest first, until a byte without the top bit: 0x87 0x40 gives 7 * 128
    // + 64 = 960.
    const auto varlen = [&] {
        std::uint64_t value = 0;
        while (at < data.size()) {
            const std::uint8_t b = data[at++];
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        return value;
    };
    while (at < data.size()) {
        varlen();
        // Counts meta events too, so track names, fillers and the end of track are part of the
        // total.
        ++events;
        std::uint8_t status = data[at];
        if (status == 0xFF) {
            // Skips the 0xFF and the type byte, which leaves the position at the length.
            at += 2;
            // The right side is evaluated first, so the position has already moved past the length
            // bytes when the data size is added to it.
            at += varlen();
            // A meta event ends running status, so the next channel event has to bring its own
            // status byte.
            running = 0;
            continue;
        }
        if (status & 0x80) {
            running = status;
            ++at;
        } else {
            // The byte just looked at is data under the previous status, so the position stays
            // where it is.
            status = running;
        }
        // A program change has one data byte; the note and control events written here have two.
        at += (status & 0xF0) == 0xC0 ? 1 : 2;
    }
    return events;
}

// Starts as a valid export with one unnamed part and a length of 0. Tests that add notes or later
// ticks must therefore raise length_ticks first, or the writer refuses them.
struct Export {
    MidiFileHeader header{0, 500000, 480};
    std::vector<MidiPart> parts{MidiPart{}};
    std::vector<MidiControl> controls;
    TempoMap tempo_map;
    std::vector<TimeSignatureChange> time_signatures;

    // Hands back the raw result, for tests that expect a refusal or want to force an encoding.
    auto write(midi::TrackEncoding encoding = midi::TrackEncoding::Automatic) const {
        return midi::write_standard_midi_file(header, parts, controls, tempo_map, time_signatures,
                                              encoding);
    }
    // For exports that must succeed. On failure it records the message and returns an empty
    // vector, so the caller's comparison fails without an exception.
    Bytes bytes() const {
        auto file = write();
        EXPECT_TRUE(file.has_value()) << file.error().message;
        return file.value_or(Bytes{});
    }
};

// Delta 0, then the end-of-track meta event with no data. Tracks whose last event lies before the
// file's end need another delta.
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

TEST(SmfWriter, WritesTheSmallestFileByteForByte) {
    Export e;
    e.parts[0].name = "Keys";
    // The chunk lengths follow from the events: 9 bytes of name, 7 of tempo and 4 of end make 20,
    // or 0x14; the part has 8 and 4, or 0x0C. 0x01E0 is the division 480 and 0x07A120 the tempo
    // 500000.
    const Bytes expected = concat({
        text_bytes("MThd"), {0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0},
        text_bytes("MTrk"), {0, 0, 0, 0x14},
        {0x00, 0xFF, 0x03, 0x05}, text_bytes("Tempo"),
        {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
        kEndOfTrack,
        text_bytes("MTrk"), {0, 0, 0, 0x0C},
        {0x00, 0xFF, 0x03, 0x04}, text_bytes("Keys"),
        kEndOfTrack,
    });
    EXPECT_EQ(e.bytes(), expected);
    // The same through the public entry that picks the encoding itself.
    EXPECT_EQ(midi::write_standard_midi_file(e.header, e.parts, {}, {}, {}).value(), expected);

    // A program adds one event between the name and the end. Its status is 0xC0 plus the channel,
    // here 0xC2.
    e.parts[0].program = 5;
    e.parts[0].channel = 2;
    const auto chunks = track_chunks(e.bytes());
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1], concat({{0x00, 0xFF, 0x03, 0x04}, text_bytes("Keys"), {0x00, 0xC2, 0x05},
                                 kEndOfTrack}));
}

TEST(SmfWriter, EncodesPartTracksWithOrderRunningStatusAndFillers) {
    // An unnamed part still gets a name event, with length 0.
    const Bytes empty_name = {0x00, 0xFF, 0x03, 0x00};
    // The largest delta, 0x0FFFFFFF, followed by an empty text event, which moves time on without
    // sounding anything.
    const Bytes filler = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00};
    struct Case {
        const char* name;
        std::uint64_t length;
        std::vector<MidiNote> notes;
        std::vector<MidiControl> controls;
        Bytes events;  // between the track name and the end of track
        Bytes end = kEndOfTrack;
    };
    // Notes are start, end, pitch, velocity; controls are part, tick, controller, value. Larger
    // gaps are split into fillers and a rest: 0x1FFFFFFF less two fillers of 0x0FFFFFFF leaves a
    // delta of 1. In the end-of-track case the last event is at tick 1 of 0x20000000, which leaves
    // the same gap.
    const std::vector<Case> cases = {
        {"note-off before note-on at one tick, each with its status", 1920,
         {{0, 960, 60, 100}, {960, 1920, 62, 90}}, {},
         {0x00, 0x90, 60, 100, 0x87, 0x40, 0x80, 60, 0, 0x00, 0x90, 62, 90, 0x87, 0x40, 0x80, 62, 0}},
        {"consecutive note-ons share one status", 100,
         {{0, 100, 60, 100}, {0, 100, 64, 100}}, {},
         {0x00, 0x90, 60, 100, 0x00, 64, 100, 0x64, 0x80, 60, 0, 0x00, 64, 0}},
        {"a control change between note-ons brings both statuses back", 100,
         {{0, 100, 60, 100}, {10, 100, 64, 100}}, {{0, 5, 7, 80}},
         {0x00, 0x90, 60, 100, 0x05, 0xB0, 7, 80, 0x05, 0x90, 64, 100, 0x5A, 0x80, 60, 0, 0x00, 64, 0}},
        {"at one tick: note-offs, then controls, then note-ons, each in input order", 20,
         {{0, 10, 61, 1}, {10, 20, 63, 3}, {0, 10, 60, 2}, {10, 20, 62, 4}}, {{0, 10, 2, 2}, {0, 10, 1, 1}},
         {0x00, 0x90, 61, 1, 0x00, 60, 2,
          0x0A, 0x80, 61, 0, 0x00, 60, 0, 0x00, 0xB0, 2, 2, 0x00, 1, 1, 0x00, 0x90, 63, 3, 0x00, 62, 4,
          0x0A, 0x80, 63, 0, 0x00, 62, 0}},
        {"the end of track waits for the file's length", 1000,
         {{0, 1, 60, 100}}, {{0, 1000, 64, 127}},
         {0x00, 0x90, 60, 100, 0x01, 0x80, 60, 0, 0x87, 0x67, 0xB0, 64, 127}},
        {"the largest delta needs no filler", 0x10000000,
         {{0x0FFFFFFF, 0x10000000, 60, 100}}, {},
         {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100, 0x01, 0x80, 60, 0}},
        {"a gap of 0x10000000 gets one filler, which ends running status", 0x10000001,
         {{0, 0x10000001, 60, 100}, {0x10000000, 0x10000001, 62, 100}}, {},
         concat({{0x00, 0x90, 60, 100}, filler, {0x01, 0x90, 62, 100, 0x01, 0x80, 60, 0, 0x00, 62, 0}})},
        {"two fillers before a gap of 0x1FFFFFFF", 0x20000000,
         {{0x1FFFFFFF, 0x20000000, 60, 100}}, {},
         concat({filler, filler, {0x01, 0x90, 60, 100, 0x01, 0x80, 60, 0}})},
        {"fillers before the end of track", 0x20000000, {{0, 1, 60, 100}}, {},
         {0x00, 0x90, 60, 100, 0x01, 0x80, 60, 0},
         concat({filler, filler, {0x01, 0xFF, 0x2F, 0x00}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Export e;
        // Must cover the latest note and control, as the default length of 0 would have them
        // refused.
        e.header.length_ticks = c.length;
        e.parts[0].notes = c.notes;
        e.controls = c.controls;
        const auto chunks = track_chunks(e.bytes());
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[1], concat({empty_name, c.events, c.end}));
    }
}

TEST(SmfWriter, UsesEachPartsChannelAndProgram) {
    Export e;
    e.header.length_ticks = 10;
    e.parts = {MidiPart{"a", {{0, 10, 40, 90}}, 33, 1}, MidiPart{"b", {{0, 10, 36, 127}}, std::nullopt, 9}};
    // Refers to the second part by its index 1, so the event lands in that part's track and on its
    // channel, 9.
    e.controls = {{1, 0, 7, 100}};
    const auto chunks = track_chunks(e.bytes());
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1], concat({{0x00, 0xFF, 0x03, 0x01, 'a', 0x00, 0xC1, 33, 0x00, 0x91, 40, 90,
                                  0x0A, 0x81, 40, 0},
                                 kEndOfTrack}));
    // Without a program there is no program change. The control comes before the note-on of the
    // same tick, and all three statuses carry channel 9: 0xB9, 0x99 and 0x89.
    EXPECT_EQ(chunks[2], concat({{0x00, 0xFF, 0x03, 0x01, 'b', 0x00, 0xB9, 7, 100, 0x00, 0x99, 36,
                                  127, 0x0A, 0x89, 36, 0},
                                 kEndOfTrack}));
}

TEST(SmfWriter, WritesTheConductorsTemposAndMeters) {
    const Bytes name = concat({{0x00, 0xFF, 0x03, 0x05}, text_bytes("Tempo")});
    struct Case {
        const char* name;
        std::uint64_t length;
        TempoMap map;
        std::vector<TimeSignatureChange> meters;
        Bytes events;  // after the track name
    };
    // A meter stores its denominator as a power of two, so 6/8 is written as 6, 3. In the second
    // case 7/12, 0/4 and 3/0 are dropped and leave no trace in the deltas: the end comes 1440
    // ticks (0x8B 0x20) after the change at 480, not after 960 or 1000. Its input is out of tick
    // order, and the file is not.
    const std::vector<Case> cases = {
        {"header tempo when the map is empty", 1440, {}, {},
         {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x8B, 0x20, 0xFF, 0x2F, 0x00}},
        {"the map's first tempo, the opening meter, then changes by tick with tempo first", 1920,
         {{{0, 600000}, {480, 400000}}, sequencer::TimeSignature{3, 4}},
         {{480, 6, 8}, {240, 7, 12}, {960, 0, 4}, {240, 5, 4}, {1000, 3, 0}},
         {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,
          0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8,
          0x81, 0x70, 0xFF, 0x58, 0x04, 5, 2, 24, 8,
          0x81, 0x70, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80,
          0x00, 0xFF, 0x58, 0x04, 6, 3, 24, 8,
          0x8B, 0x20, 0xFF, 0x2F, 0x00}},
        {"an opening meter that is no power of two is left out", 1440,
         {{}, sequencer::TimeSignature{7, 12}}, {{0, 1, 1}, {100, 32, 32}},
         {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
          0x00, 0xFF, 0x58, 0x04, 1, 0, 24, 8,
          0x64, 0xFF, 0x58, 0x04, 32, 5, 24, 8,
          0x8A, 0x3C, 0xFF, 0x2F, 0x00}},
        {"a meter change at the end tick, then the end of track with delta 0", 960, {}, {{960, 3, 4}},
         {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
          0x87, 0x40, 0xFF, 0x58, 0x04, 3, 2, 24, 8,
          0x00, 0xFF, 0x2F, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Export e;
        e.header.length_ticks = c.length;
        e.tempo_map = c.map;
        e.time_signatures = c.meters;
        const auto chunks = track_chunks(e.bytes());
        // Stops before the conductor's chunk is read from an empty list.
        ASSERT_FALSE(chunks.empty());
        EXPECT_EQ(chunks[0], concat({name, c.events}));
    }
}

TEST(SmfWriter, RefusesInputAFileCannotHoldInTheFixedOrder) {
    using K = SmfWriteErrorKind;
    // Each message is the full text with its prefix, since both the stored message and the
    // formatted error are compared with it.
    const std::string size = "SMF export exceeds its supported size bounds";
    const std::string ppq = "invalid SMF export: tempo or PPQ outside SMF bounds";
    const std::string channel = "invalid SMF export: channel or program outside MIDI bounds";
    const std::string note = "invalid SMF export: invalid note pitch, velocity or tick interval";
    const std::string control = "invalid SMF export: invalid control track, tick, controller or value";
    struct Case {
        const char* name;
        // Alters a fresh default export, so a case lists only what makes it invalid.
        std::function<void(Export&)> change;
        K kind;
        std::string message;
    };
    // Cases with two faults pin the order of the checks: header bounds, then sizes, then each part
    // with its channel before its notes, then controls, the tempo map and the meter changes.
    // Several rely on the default length of 0, where tick 1 is already past the end while tick 0
    // is allowed.
    const std::vector<Case> cases = {
        {"division 0", [](Export& e) { e.header.ticks_per_quarter = 0; }, K::InvalidExport, ppq},
        {"negative division", [](Export& e) { e.header.ticks_per_quarter = -480; }, K::InvalidExport, ppq},
        {"tempo 0", [](Export& e) { e.header.tempo = 0; }, K::InvalidExport, ppq},
        {"tempo above three bytes", [](Export& e) { e.header.tempo = 0x1000000; }, K::InvalidExport, ppq},
        {"bounds before sizes", [](Export& e) { e.header.tempo = 0; e.parts.resize(129); },
         K::InvalidExport, ppq},
        {"no parts", [](Export& e) { e.parts.clear(); }, K::SizeBounds, size},
        {"129 parts", [](Export& e) { e.parts.resize(129); }, K::SizeBounds, size},
        {"length of 2^32", [](Export& e) { e.header.length_ticks = std::uint64_t{1} << 32; }, K::SizeBounds, size},
        {"262145 controls", [](Export& e) { e.controls.resize(262145); }, K::SizeBounds, size},
        {"a name of 1025 bytes", [](Export& e) { e.parts[0].name.assign(1025, 'x'); }, K::SizeBounds, size},
        {"262145 notes over two parts",
         [](Export& e) {
             // Makes each single note valid, so that only the total can be refused.
             e.header.length_ticks = 10;
             e.parts.resize(2);
             // 131072 and 131073 add up to 262145, though neither part comes near that number
             // alone.
             e.parts[0].notes.assign(131072, MidiNote{0, 10, 60, 100});
             e.parts[1].notes.assign(131073, MidiNote{0, 10, 60, 100});
         },
         K::SizeBounds, size},
        {"a bad note in an earlier part comes before the note total",
         [](Export& e) {
             e.header.length_ticks = 10;
             e.parts.resize(2);
             e.parts[0].notes.assign(131072, MidiNote{0, 10, 60, 100});
             // The bad note is the last of the first part. It is reported although the second part
             // would push the total over, so notes are checked part by part and not after a count
             // of them all.
             e.parts[0].notes.back().velocity = 0;
             e.parts[1].notes.assign(131073, MidiNote{0, 10, 60, 100});
         },
         K::InvalidExport, note},
        {"channel 16", [](Export& e) { e.parts[0].channel = 16; }, K::InvalidExport, channel},
        {"program 128", [](Export& e) { e.parts[0].program = 128; }, K::InvalidExport, channel},
        {"channel before the part's notes",
         [](Export& e) { e.parts[0].channel = 16; e.parts[0].notes = {{5, 5, 60, 100}}; },
         K::InvalidExport, channel},
        {"start equal to end", [](Export& e) { e.header.length_ticks = 10; e.parts[0].notes = {{5, 5, 60, 100}}; },
         K::InvalidExport, note},
        {"end past the file", [](Export& e) { e.header.length_ticks = 10; e.parts[0].notes = {{5, 11, 60, 100}}; },
         K::InvalidExport, note},
        {"pitch 128", [](Export& e) { e.header.length_ticks = 10; e.parts[0].notes = {{0, 1, 128, 100}}; },
         K::InvalidExport, note},
        {"velocity 0", [](Export& e) { e.header.length_ticks = 10; e.parts[0].notes = {{0, 1, 60, 0}}; },
         K::InvalidExport, note},
        {"velocity 128", [](Export& e) { e.header.length_ticks = 10; e.parts[0].notes = {{0, 1, 60, 128}}; },
         K::InvalidExport, note},
        {"control of a missing part", [](Export& e) { e.controls = {{1, 0, 7, 100}}; }, K::InvalidExport, control},
        {"control past the end", [](Export& e) { e.controls = {{0, 1, 7, 100}}; }, K::InvalidExport, control},
        {"controller 128", [](Export& e) { e.controls = {{0, 0, 128, 100}}; }, K::InvalidExport, control},
        {"control value 128", [](Export& e) { e.controls = {{0, 0, 7, 128}}; }, K::InvalidExport, control},
        {"notes before controls",
         [](Export& e) { e.controls = {{3, 0, 7, 100}}; e.parts[0].notes = {{0, 1, 60, 100}}; },
         K::InvalidExport, note},
        {"tempo change of 0", [](Export& e) { e.tempo_map.changes = {{0, 0}}; },
         K::InvalidExport, "invalid SMF export: tempo outside 1..=0xffffff"},
        {"tempo change past the end", [](Export& e) { e.tempo_map.changes = {{0, 1}, {1, 1}}; },
         K::InvalidExport, "invalid SMF export: a tempo change lies past the end of the file"},
        {"tempo changes at 0 and 0",
         [](Export& e) { e.header.length_ticks = 10; e.tempo_map.changes = {{0, 1}, {0, 2}}; },
         K::InvalidExport, "invalid SMF export: a tempo map is not in tick order"},
        {"tempo map starting at tick 10",
         [](Export& e) { e.header.length_ticks = 20; e.tempo_map.changes = {{10, 500000}}; },
         K::InvalidExport, "invalid SMF export: a tempo map opens at the first tick"},
        {"order is checked per change before the opening tick",
         [](Export& e) { e.header.length_ticks = 20; e.tempo_map.changes = {{10, 1}, {5, 1}}; },
         K::InvalidExport, "invalid SMF export: a tempo map is not in tick order"},
        {"controls before the tempo map",
         [](Export& e) { e.controls = {{0, 0, 200, 0}}; e.tempo_map.changes = {{10, 1}}; },
         K::InvalidExport, control},
        {"a meter change past the end",
         [](Export& e) { e.header.length_ticks = 960; e.time_signatures = {{0, 4, 4}, {5000, 3, 4}}; },
         K::InvalidExport, "invalid SMF export: a time-signature change lies past the end of the file"},
        {"the tempo map before meter changes",
         [](Export& e) { e.tempo_map.changes = {{1, 1}}; e.time_signatures = {{960, 3, 4}}; },
         K::InvalidExport, "invalid SMF export: a tempo change lies past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Export e;
        c.change(e);
        // Uses the raw result, because bytes() would record the expected refusal as a failure.
        const auto file = e.write();
        // Has to stop here on success, since error() may only be called on a result that holds an
        // error.
        ASSERT_FALSE(file.has_value());
        EXPECT_EQ(file.error().kind, c.kind);
        EXPECT_EQ(file.error().message, c.message);
        // The formatter must give the message alone, without the kind.
        EXPECT_EQ(fmt::format("{}", file.error()), c.message);
    }
}

TEST(SmfWriter, AcceptsValuesAtTheirBounds) {
    Export e;
    // The largest length, tempo and division together. A length one higher, or a tempo one higher,
    // is refused in the test above.
    e.header = {0xFFFFFFFF, 0xFFFFFF, 32767};
    e.parts.resize(128);
    e.parts[0].name.assign(1024, 'n');
    e.parts[0].program = 127;
    e.parts[127].channel = 15;
    // Covers both ends of the pitch and velocity ranges. The first note spans the whole file, the
    // second only its last tick.
    e.parts[127].notes = {{0, 0xFFFFFFFF, 127, 127}, {0xFFFFFFFE, 0xFFFFFFFF, 0, 1}};
    // The last part's index, with a tick equal to the file length: a control may lie on the end
    // itself.
    e.controls = {{127, 0xFFFFFFFF, 127, 127}};
    e.tempo_map.changes = {{0, 1}, {0xFFFFFFFF, 0xFFFFFF}};
    // Meter changes left out of the file are not checked against the end.
    e.time_signatures = {{0xFFFFFFFE, 1, 32}, {0xFFFFFFFF, 0, 4}, {0x1FFFFFFFF, 3, 6}};
    const Bytes file = e.bytes();
    const auto chunks = track_chunks(file);
    ASSERT_EQ(chunks.size(), 129u);
    // 128 parts and the conductor make 129 tracks, or 0x0081; 0x7FFF is the division 32767.
    EXPECT_EQ(Bytes(file.begin() + 10, file.begin() + 14), (Bytes{0x00, 0x81, 0x7F, 0xFF}));
}

TEST(SmfWriter, CountsEveryEventOfTheTrackLists) {
    // The fixed seed lets the traced index identify a failing export again.
    std::mt19937_64 rng(1113);
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        const auto r = midi::testing::random_export(rng);
        // This count comes from the writer's plan, without encoding anything, and it is what the
        // automatic choice of encoding relies on.
        const auto count = midi::count_track_events(r.header, r.parts, r.controls, r.tempo_map,
                                                    r.time_signatures);
        ASSERT_TRUE(count.has_value()) << count.error().message;
        const auto file = midi::write_standard_midi_file(r.header, r.parts, r.controls, r.tempo_map,
                                                         r.time_signatures);
        ASSERT_TRUE(file.has_value()) << file.error().message;
        std::size_t in_file = 0;
        // Counts from the finished bytes, so fillers must be in the writer's figure as well.
        // Splitting the file also checks its framing.
        for (const Bytes& chunk : track_chunks(*file)) in_file += count_events(chunk);
        EXPECT_EQ(*count, in_file);
    }
}

// 2N + 5 events for one part of N notes: the conductor's name, tempo and end, the part's name
// and end. 449 notes make 903 events, one control more makes 904.
TEST(SmfWriter, TakesThePoolFrom904EventsWithIdenticalBytes) {
    EXPECT_FALSE(midi::track_encoding_uses_pool(0));
    EXPECT_FALSE(midi::track_encoding_uses_pool(903));
    EXPECT_TRUE(midi::track_encoding_uses_pool(904));

    Export e;
    // The notes follow each other without a gap, 10 ticks each, so the last one ends exactly at
    // 4490.
    e.header.length_ticks = 449 * 10;
    for (std::uint64_t n = 0; n < 449; ++n)
        e.parts[0].notes.push_back({n * 10, n * 10 + 10, static_cast<std::uint8_t>(40 + n % 40), 90});
    for (const std::size_t expected_events : {903u, 904u}) {
        SCOPED_TRACE(expected_events);
        // The export is kept from the first round, and this adds the one event that crosses the
        // threshold.
        if (expected_events == 904) e.controls = {{0, 20, 1, 64}};
        EXPECT_EQ(midi::count_track_events(e.header, e.parts, e.controls, e.tempo_map,
                                           e.time_signatures),
                  expected_events);
        // Automatic takes the sequential way at 903 events and the pool at 904. Comparing it with
        // both forced encodings shows that the switch changes no byte.
        const Bytes automatic = e.bytes();
        EXPECT_EQ(e.write(midi::TrackEncoding::Sequential).value(), automatic);
        EXPECT_EQ(e.write(midi::TrackEncoding::Pooled).value(), automatic);
    }
}

TEST(SmfWriter, PooledAndSequentialEncodingsAreByteIdentical) {
    std::mt19937_64 rng(0x5EED);
    // Up to 128 parts, the most the writer takes, give the pool many tracks of uneven size. At
    // most 128 * 400 = 51200 notes keeps the exports under the note limit.
    const midi::testing::RandomExportShape shape{.max_parts = 128, .max_notes_per_part = 400,
                                                 .max_controls = 2000, .allow_long_gaps = true};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const auto r = midi::testing::random_export(rng, shape);
        // Both calls get the same input and differ only in the forced encoding, so neither depends
        // on the event count.
        const auto sequential = midi::write_standard_midi_file(
            r.header, r.parts, r.controls, r.tempo_map, r.time_signatures, midi::TrackEncoding::Sequential);
        const auto pooled = midi::write_standard_midi_file(
            r.header, r.parts, r.controls, r.tempo_map, r.time_signatures, midi::TrackEncoding::Pooled);
        ASSERT_TRUE(sequential.has_value()) << sequential.error().message;
        ASSERT_TRUE(pooled.has_value());
        EXPECT_EQ(*pooled, *sequential);
        // Equal outputs could still share a framing error, so the chunks are checked too; the
        // returned list is not needed.
        track_chunks(*pooled);
    }
}

TEST(SmfEncoder, WritesVariableLengthQuantitiesUpTo28Bits) {
    struct Case { std::uint64_t value; Bytes bytes; };
    // Most values sit on either side of a step in length: 0x7F takes one byte and 0x80 two, 0x3FFF
    // two and 0x4000 three, 0x1FFFFF three and 0x200000 four. 0x2000 is 64 * 128, hence 0xC0 0x00.
    const std::vector<Case> cases = {
        {0, {0x00}}, {0x40, {0x40}}, {0x7F, {0x7F}}, {0x80, {0x81, 0x00}}, {0x2000, {0xC0, 0x00}},
        {0x3FFF, {0xFF, 0x7F}}, {0x4000, {0x81, 0x80, 0x00}}, {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}}, {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The byte already present must survive, which shows that the encoder appends and does not
        // overwrite.
        Bytes out = {0xAA};
        ASSERT_TRUE(midi::write_variable_length(c.value, out).has_value());
        EXPECT_EQ(out, concat({{0xAA}, c.bytes}));
    }
    Bytes out;
    // One above the largest 28-bit value. The range is checked before anything is written, so the
    // output must stay empty.
    const auto too_long = midi::write_variable_length(0x10000000, out);
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().kind, SmfWriteErrorKind::EncodingFailed);
    EXPECT_EQ(too_long.error().message, "SMF encoding failed: varlen slice exceeds 28 bits");
    EXPECT_TRUE(out.empty());
}

TEST(SmfEncoder, RefusesTrackCountsAndChunkLengthsBeyondTheirFields) {
    Bytes out;
    // The largest count that two bytes hold. Whole exports stop at 128 parts, so only a direct
    // call gets this far.
    ASSERT_TRUE(midi::write_header_chunk(0xFFFF, 96, out).has_value());
    EXPECT_EQ(out, concat({text_bytes("MThd"), {0, 0, 0, 6, 0, 1, 0xFF, 0xFF, 0x00, 0x60}}));
    const auto tracks = midi::write_header_chunk(0x10000, 96, out);
    ASSERT_FALSE(tracks.has_value());
    EXPECT_EQ(tracks.error().message, "SMF encoding failed: track count exceeds 16 bit range");

    // The check takes just the number, so the limit of a four-byte length can be tested without
    // building a chunk of that size.
    EXPECT_TRUE(midi::check_chunk_length(0xFFFFFFFF).has_value());
    const auto chunk = midi::check_chunk_length(0x100000000);
    ASSERT_FALSE(chunk.has_value());
    EXPECT_EQ(chunk.error().kind, SmfWriteErrorKind::EncodingFailed);
    EXPECT_EQ(chunk.error().message, "SMF encoding failed: midi chunk size exceeds 32 bit range");
}

}  // namespace
