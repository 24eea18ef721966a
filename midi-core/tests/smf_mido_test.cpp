// A third-party reader (Debian's python3-mido) must read our files as we meant them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "midi/smf_writer.hpp"
#include "random_smf.hpp"
#include "support/testing/reference_tool.hpp"

namespace {

namespace fs = std::filesystem;

// Debian's Python modules belong to the system interpreter, not to whatever python3 is on PATH.
constexpr const char* kPython = "/usr/bin/python3";

// Prints one line per note (paired first in, first out per channel and pitch), control, program,
// track name, tempo and meter, with absolute ticks.
constexpr const char* kReaderScript = R"(import sys
import mido
for path in sys.argv[1:]:
    mid = mido.MidiFile(path)
    print('file', mid.type, mid.ticks_per_beat, len(mid.tracks))
    for ti, track in enumerate(mid.tracks):
        now = 0
        sounding = {}
        for msg in track:
            now += msg.time
            if msg.type == 'note_on':
                sounding.setdefault((msg.channel, msg.note), []).append((now, msg.velocity))
            elif msg.type == 'note_off':
                start, velocity = sounding[(msg.channel, msg.note)].pop(0)
                print('note', ti, msg.channel, msg.note, velocity, start, now)
            elif msg.type == 'control_change':
                print('control', ti, msg.channel, msg.control, msg.value, now)
            elif msg.type == 'program_change':
                print('program', ti, msg.channel, msg.program, now)
            elif msg.type == 'track_name':
                print('name', ti, msg.name)
            elif msg.type == 'set_tempo':
                print('tempo', ti, msg.tempo, now)
            elif msg.type == 'time_signature':
                print('meter', ti, msg.numerator, msg.denominator, now)
            elif msg.type == 'end_of_track':
                print('end', ti, now)
    print('done')
)";

// Existence is tested first, so the shell probe runs only when the interpreter is there. The probe
// exits with 0 only if the import succeeds.
bool mido_available() {
    const std::string probe = std::string(kPython) + " -c 'import mido' >/dev/null 2>&1";
    return fs::exists(kPython) && std::system(probe.c_str()) == 0;
}

// Matches the spacing of Python's print: {"end", "0", "960"} gives "end 0 960". The separator
// depends on the line being non-empty, so the first word must not be empty.
std::string join(std::initializer_list<std::string> words) {
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
    return line;
}

// Unary plus promotes narrow types such as std::uint8_t to int, so channel 9 becomes the text "9".
template <typename T>
std::string s(T value) { return std::to_string(+value); }

// The lines the reader must print for an export, sorted.
std::vector<std::string> expected_lines(const midi::testing::RandomExport& e) {
    std::vector<std::string> lines;
    // The words and their order must match the reader script's print calls exactly, since the
    // lines are compared as text. The track count is one above the part count because track 0 is
    // the conductor.
    lines.push_back(join({"file", "1", s(e.header.ticks_per_quarter), s(e.parts.size() + 1)}));
    lines.push_back("name 0 Tempo");
    const auto& tempos = e.tempo_map.changes;
    // The first entry of a tempo map takes the place of the header tempo, so the loop over further
    // changes starts at 1.
    lines.push_back(join({"tempo", "0", s(tempos.empty() ? e.header.tempo : tempos[0].tempo), "0"}));
    for (std::size_t i = 1; i < tempos.size(); ++i)
        lines.push_back(join({"tempo", "0", s(tempos[i].tempo), s(tempos[i].tick)}));
    // Tells which meters reach the file. d & (d - 1) is 0 for powers of two: 8 & 7 is 0, while 12
    // & 11 is 8. A zero denominator would pass that test, hence the separate check.
    const auto written = [](std::uint8_t n, std::uint8_t d) { return n != 0 && d != 0 && (d & (d - 1)) == 0; };
    if (const auto& ts = e.tempo_map.time_signature; ts && written(ts->numerator, ts->denominator))
        lines.push_back(join({"meter", "0", s(ts->numerator), s(ts->denominator), "0"}));
    for (const auto& ts : e.time_signatures)
        if (written(ts.numerator, ts.denominator))
            lines.push_back(join({"meter", "0", s(ts.numerator), s(ts.denominator), s(ts.tick)}));
    // Tracks all end at the file length, however early their last event is. Filler events print
    // nothing in the reader, but their time still counts towards this tick.
    lines.push_back(join({"end", "0", s(e.header.length_ticks)}));
    for (std::size_t p = 0; p < e.parts.size(); ++p) {
        const auto& part = e.parts[p];
        const std::string track = s(p + 1);
        lines.push_back(join({"name", track, part.name}));
        if (part.program) lines.push_back(join({"program", track, s(part.channel), s(*part.program), "0"}));
        for (const auto& n : part.notes)
            lines.push_back(join({"note", track, s(part.channel), s(n.pitch), s(n.velocity),
                                  s(n.start_tick), s(n.end_tick)}));
        lines.push_back(join({"end", track, s(e.header.length_ticks)}));
    }
    // A control names its part by index and has no channel of its own, so the channel comes from
    // that part and the track is the index plus one.
    for (const auto& c : e.controls)
        lines.push_back(join({"control", s(c.part + 1), s(e.parts[c.part].channel), s(c.controller),
                              s(c.value), s(c.tick)}));
    // Sorting takes the order of events out of the comparison but keeps duplicates, so a lost or
    // doubled event still shows.
    std::ranges::sort(lines);
    return lines;
}

TEST(SmfMido, ThirdPartyReaderSeesOurNotesControlsTemposAndMeters) {
    TESSALY_REQUIRE_REFERENCE(mido_available(), std::string(kPython) + " with the mido module");
    // The process id keeps test processes that run at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("tessaly-smf-mido-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "read.py") << kReaderScript; }

    // A fixed seed makes a failing take number point to the same export on the next run.
    std::mt19937_64 rng(0xD1D0);
    std::vector<midi::testing::RandomExport> exports;
    std::string command = std::string(kPython) + " " + (dir / "read.py").string();
    for (int i = 0; i < 24; ++i) {
        auto e = midi::testing::random_export(rng);
        const auto bytes = midi::write_standard_midi_file(e.header, e.parts, e.controls, e.tempo_map,
                                                          e.time_signatures);
        ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
        const fs::path file = dir / ("take-" + std::to_string(i) + ".mid");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the reader starts. Binary mode keeps the bytes unchanged.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        command += " " + file.string();
        // Moved only after the file is written; the order in this vector must match the order of
        // the paths on the command line.
        exports.push_back(std::move(e));
    }

    std::string output;
    // One interpreter run reads all the files. Its error stream is merged into the output, so a
    // Python traceback appears in the failure message.
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << output;
    } else {
        ADD_FAILURE() << "could not run " << kPython;
    }
    // Cleared before the assertions below, which may leave the test early.
    fs::remove_all(dir);

    // Split the reader's output into one sorted block of lines per file.
    std::vector<std::vector<std::string>> files;
    std::istringstream in(output);
    bool done = false;
    for (std::string line; std::getline(in, line);) {
        // The script prints this word after each file, so the flag means that at least one was
        // read through; the exit status and the file count cover the rest.
        if (line == "done") done = true;
        else if (line.starts_with("file ")) files.push_back({line});
        else if (!files.empty()) files.back().push_back(line);
    }
    ASSERT_TRUE(done) << output;
    // Must stop the test on a mismatch, because the loop below indexes both vectors with one
    // counter.
    ASSERT_EQ(files.size(), exports.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("take-" + std::to_string(i));
        std::ranges::sort(files[i]);
        EXPECT_EQ(files[i], expected_lines(exports[i]));
    }
}

}  // namespace
