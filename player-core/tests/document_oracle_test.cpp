// Random valid performance files against Python's json module: every text we write must be
// JSON that Python reads without duplicate keys, with the keys in declared order and the same
// f32 values, and must read back into the record it was written from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "player/chart/chart_grid.hpp"
#include "player/session/performance_file.hpp"
#include "support/base64.hpp"
#include "support/json/reader.hpp"
#include "support/testing/reference_tool.hpp"
#include "support/unicode_text.hpp"

namespace player::session {
namespace {

namespace fs = std::filesystem;
using companion_programs::DirectProgram;
using companion_programs::FactoryProgram;
using companion_programs::UserProgram;

constexpr const char* kPython = "/usr/bin/python3";

// Python flattens each line's JSON into tokens; object_pairs_hook refuses a repeated key and
// keeps the keys in the order of the text.
constexpr std::string_view kFlattenScript = R"(import json, struct, sys
def pairs(items):
    keys = [k for k, _ in items]
    if len(set(keys)) != len(keys):
        raise ValueError("duplicate key")
    return ("object", items)
def flat(v, out):
    if isinstance(v, tuple):
        out.append("{")
        for k, x in v[1]:
            out.append("k:" + k.encode("utf-8").hex())
            flat(x, out)
        out.append("}")
    elif isinstance(v, list):
        out.append("[")
        for x in v:
            flat(x, out)
        out.append("]")
    elif isinstance(v, bool):
        out.append("b:1" if v else "b:0")
    elif v is None:
        out.append("n")
    elif isinstance(v, int):
        out.append("i:%d" % v)
    elif isinstance(v, float):
        out.append("f:%08x" % struct.unpack("<I", struct.pack("<f", v))[0])
    else:
        out.append("s:" + v.encode("utf-8").hex())
with open(sys.argv[1], "rb") as f:
    for line in f.read().split(b"\n")[:-1]:
        out = []
        flat(json.loads(line.decode("utf-8"), object_pairs_hook=pairs), out)
        print(" ".join(out))
)";

// Two lower-case digits per byte, the form Python's bytes.hex() gives, so that strings and keys
// compare as plain tokens. The unsigned char keeps bytes above 0x7F from becoming negative
// indexes.
std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Our reader's view of the same text in the same tokens.
bool flatten(support::json::Reader& reader, std::string& out) {
    using support::json::ValueKind;
    std::string text;
    bool more = false;
    // Every token is written with a space before it, while the script puts spaces only between
    // tokens; the test adds one leading space to Python's line to make up for this. Objects and
    // arrays recurse, so tokens come out depth first in the order of the text, as in the script.
    switch (reader.peek()) {
        case ValueKind::Object:
            if (!reader.enter_object()) return false;
            out += " {";
            // The loop stops both at the closing brace and on an error, so the failed() check
            // after it is what tells them apart. The array case works the same way.
            while (reader.next_member(text, more) && more) {
                out += " k:" + hex(text);
                if (!flatten(reader, out)) return false;
            }
            out += " }";
            return !reader.failed();
        case ValueKind::Array:
            if (!reader.enter_array()) return false;
            out += " [";
            while (reader.next_element(more) && more)
                if (!flatten(reader, out)) return false;
            out += " ]";
            return !reader.failed();
        case ValueKind::String:
            if (!reader.read_string(text)) return false;
            out += " s:" + hex(text);
            return true;
        case ValueKind::Number: {
            std::string_view number;
            if (!reader.read_number_text(number)) return false;
            // Python's json module makes an int of a number with neither a fraction nor an
            // exponent and a float of the others. The same split here gives both sides the same
            // token kind: 1 becomes i:1, while 1.0 becomes f:3f800000.
            if (number.find_first_of(".eE") == std::string_view::npos) {
                out += " i:" + std::to_string(std::stoll(std::string(number)));
                return true;
            }
            // The main reader has already consumed the number as text, so a second reader parses
            // that text alone as an f32.
            support::json::Reader single(number);
            float value = 0;
            if (!single.read_f32(value)) return false;
            std::uint32_t bits = 0;
            // Comparing the bit pattern rather than the value tells -0.0 (80000000) from 0.0
            // (00000000), which compare equal as floats.
            std::memcpy(&bits, &value, sizeof bits);
            char buf[16];
            std::snprintf(buf, sizeof buf, " f:%08x", bits);
            out += buf;
            return true;
        }
        case ValueKind::True:
        case ValueKind::False: {
            bool value = false;
            if (!reader.read_bool(value)) return false;
            out += value ? " b:1" : " b:0";
            return true;
        }
        // Anything not handled above must be null; read_null fails otherwise and the whole text is
        // rejected.
        default:
            if (!reader.read_null()) return false;
            out += " n";
            return true;
    }
}

// Produces valid random documents from one seeded generator. The draws use the raw output of
// std::mt19937_64, whose sequence the C++ standard fixes, rather than the library's distributions,
// whose results may differ between implementations.
class RandomPerformances {
public:
    explicit RandomPerformances(std::uint64_t seed) : rng_(seed) {}

    // Gives 0 to n - 1; n must not be zero.
    std::uint64_t below(std::uint64_t n) { return rng_() % n; }
    bool coin() { return below(2) == 1; }

    // Any float of 0..1: zeros of both signs, subnormals, every exponent, one.
    float unit_float() {
        std::uint32_t bits = 0;
        switch (below(6)) {
            case 0: return 0.0f;
            case 1: return -0.0f;
            case 2: return 1.0f;
            // The bit patterns 1 to 0x7FFFFF are exactly the positive subnormals.
            case 3: bits = 1 + static_cast<std::uint32_t>(below(0x7FFFFF)); break;
            // Non-negative floats sort in the order of their bit patterns and 0x3F800000 is 1.0f,
            // so this range reaches every value from 0 to 1, both included. Drawing bits instead
            // of values gives the tiny exponents as much weight as the large ones.
            default: bits = static_cast<std::uint32_t>(below(0x3F800001)); break;
        }
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Clean text (no C0/C1 controls) with quotes, backslashes and multi-byte characters.
    std::string text(std::size_t max_bytes) {
        static constexpr std::string_view kPieces[] = {"a", "Z", " ", "\"", "\\", "/", "\xC3\xA9", "\xE2\x80\xA8",
                                                       "\xF0\x9F\x8E\xB8", "\xC2\xA0", "'", "{", "]", "7"};
        std::string out;
        const std::size_t target = 1 + below(max_bytes);
        while (true) {
            const std::string_view piece = kPieces[below(std::size(kPieces))];
            // Pieces are added whole or not at all, so a multi-byte character is never cut. If the
            // first piece is already too long the text stays empty.
            if (out.size() + piece.size() > target) break;
            out += piece;
        }
        // Names must not be blank, so empty text or text of white space alone gets a visible
        // letter.
        return out.empty() || support::is_blank(out) ? out + "x" : out;
    }

    Settings settings(const chart::ChartPreset& preset) {
        static constexpr std::string_view kCharts[] = {"G | D/F# | Em7 | Cadd9", "C G Am F", "| C | G |", "C G | Am",
                                                       "Am\tDm | E7\n", "C G Am F | D | C | G | F | Bb | C | G",
                                                       "C\xE3\x80\x80G"};
        Settings s = default_settings_from_preset(preset);
        s.chart = kCharts[below(std::size(kCharts))];
        // 40 to 220, both ends included, the range of tempos that build_chart_grid accepts.
        s.bpm = static_cast<std::uint16_t>(40 + below(181));
        s.scene = static_cast<std::uint8_t>(below(3));
        // On the other outcome the style from the preset's defaults stays.
        if (coin()) s.style = arranger::style::builtin_style_from_index(static_cast<std::uint8_t>(below(54)));
        s.density = unit_float();
        s.effort = unit_float();
        s.hand = static_cast<HandPosition>(below(4));
        s.shaping = {unit_float(), unit_float()};
        s.sound = sound(preset.role);
        s.take = static_cast<std::uint32_t>(rng_());
        // The chart's length bounds the variation regions below. Each entry of kCharts must be a
        // valid chart, since the result is used unchecked.
        const std::uint64_t beats = chart::build_chart_grid(s.chart, s.bpm)->length_ticks / 960;
        // Half of the settings have no regions for certain; the others have 0 to 16.
        const std::size_t regions = coin() ? 0 : below(17);
        for (std::size_t i = 0; i < regions; ++i) {
            const auto first = static_cast<std::uint16_t>(below(beats));
            // The end lies between first + 1 and beats, so a region is never empty and never runs
            // past the chart. With 16 beats and first 15, below(1) is 0 and the end is 16. Regions
            // are drawn independently and may overlap.
            const auto end = static_cast<std::uint16_t>(first + 1 + below(beats - first));
            s.variations.push_back({{first, end}, static_cast<std::uint32_t>(rng_())});
        }
        return s;
    }

    Sound sound(PartRole role) {
        Sound sound;
        sound.bypass = coin();
        // Drums get channel settings and return before a patch is chosen; the other roles get a
        // patch and leave the kit alone. The first two channel values span -60 to 12 and -100 to
        // 100, both ends included.
        if (role == PartRole::Drums) {
            if (coin())
                for (Channel& c : sound.kit.channels)
                    c = {static_cast<std::int8_t>(-60 + static_cast<int>(below(73))),
                         static_cast<std::int8_t>(-100 + static_cast<int>(below(201))), coin(), coin()};
            return sound;
        }
        switch (below(3)) {
            case 0: sound.patch = DirectProgram{}; break;
            case 1: sound.patch = FactoryProgram{text(128)}; break;
            default: {
                UserProgram user;
                for (auto& byte : user.digest) byte = static_cast<std::uint8_t>(rng_());
                sound.patch = user;
            }
        }
        return sound;
    }

    Document document(const chart::ChartPreset& preset) {
        Document d = new_document_from_preset(preset);
        d.takes = {settings(preset), settings(preset)};
        d.alternate = coin();
        d.level = unit_float();
        d.follow = coin();
        return d;
    }

    // The vendor may be empty but the name may not, as text() always returns something visible.
    InsertState insert() {
        InsertState state;
        static constexpr char kHex[] = "0123456789abcdef";
        for (int i = 0; i < 32; ++i) state.uid += kHex[below(16)];
        state.name = text(256);
        state.vendor = coin() ? "" : text(256);
        state.bypassed = coin();
        std::vector<std::uint8_t> bytes(below(64));
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(rng_());
        state.component_base64 = support::encode_base64(bytes);
        // Reuses the buffer: a shorter size keeps the first bytes of the component state, a longer
        // one adds zeros. Sizes run from 0 to 7, so empty controller states occur too.
        bytes.resize(below(8));
        state.controller_base64 = support::encode_base64(bytes);
        return state;
    }

private:
    // All draws share this one sequence, so adding, removing or reordering a draw changes every
    // document generated after it.
    std::mt19937_64 rng_;
};

// Returns what the script printed, or nothing if the shell could not be started. The exit status
// is not passed on: if the script stops at a bad line the output is merely shorter, which the test
// notices by counting lines.
std::string run_python(const fs::path& script, const fs::path& data) {
    const std::string command = std::string(kPython) + " " + script.string() + " " + data.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buf[1 << 16];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

TEST(PerformanceFileOracle, RandomFilesRoundTripAndReadTheSameInPython) {
    TESSALY_REQUIRE_REFERENCE(fs::exists(kPython), kPython);
    RandomPerformances random(46);
    std::vector<std::string> texts;
    chart::ChartPreset preset = chart::kChartPreset;
    // This text must stay first and must be written before the loop changes the preset's role,
    // because the key order check at the end reads Python's first line.
    texts.push_back(*serialize_document(new_document_from_preset(preset), preset));
    for (int i = 0; i < 2000; ++i) {
        preset.role = static_cast<PartRole>(random.below(4));
        const Document document = random.document(preset);
        std::optional<InsertState> insert;
        // Drums never receive an insert.
        if (preset.role != PartRole::Drums && random.coin()) insert = random.insert();
        auto file = write_performance_file(document, insert, preset);
        ASSERT_TRUE(file.has_value()) << file.error().message;
        auto back = read_performance_file(*file, preset);
        ASSERT_TRUE(back.has_value()) << back.error().message << "\n" << *file;
        ASSERT_EQ(*back, (PerformanceFile{document, insert})) << *file;
        // Writing again gives the same bytes, so no float lost its sign or a bit.
        ASSERT_EQ(*write_performance_file(back->document, back->insert, preset), *file);
        texts.push_back(std::move(*file));
    }

    const fs::path folder = fs::path(TESSALY_BINARY_DIR) / "player-core" / "oracle";
    fs::create_directories(folder);
    const fs::path script = folder / "flatten.py";
    const fs::path data = folder / "documents.jsonl";
    // The temporary stream closes here, and the data stream at the end of its block, so both files
    // are complete before Python opens them.
    std::ofstream(script) << kFlattenScript;
    {
        // Each document takes one line, so the format relies on the writer putting no raw line
        // break inside a text. Binary mode keeps the bytes as written.
        std::ofstream out(data, std::ios::binary);
        for (const std::string& text : texts) out << text << '\n';
    }
    const std::string python_output = run_python(script, data);
    std::istringstream python(python_output);
    std::string line;
    std::size_t index = 0;
    for (; std::getline(python, line); ++index) {
        // Guards the lookup below in case Python prints more lines than there are documents.
        ASSERT_LT(index, texts.size());
        support::json::Reader reader(texts[index]);
        std::string ours;
        // finish() is needed as well: flatten stops after the first complete value and would not
        // notice text following it.
        ASSERT_TRUE(flatten(reader, ours) && reader.finish()) << reader.error().message;
        ASSERT_EQ(" " + line, ours) << texts[index];
    }
    EXPECT_EQ(index, texts.size()) << "Python stopped early";

    // The golden document's keys, as Python saw them, in declared order.
    std::istringstream first(python_output);
    std::getline(first, line);
    std::string keys;
    std::istringstream tokens(line);
    for (std::string token; tokens >> token;)
        if (token.starts_with("k:")) {
            // Turns the hex digits after the "k:" prefix back into bytes, two at a time:
            // "k:726f6c65" gives "role".
            std::string key;
            for (std::size_t i = 2; i + 1 < token.size(); i += 2)
                key += static_cast<char>(std::stoi(token.substr(i, 2), nullptr, 16));
            keys += key + " ";
        }
    // Keys are listed depth first, so a nested object's keys follow directly after its own key.
    // The group appears twice, once per take. No style, sound or variations key is expected in an
    // unedited preset document, so a change to the preset's defaults can change this list.
    const std::string take_keys = "chart bpm scene density effort hand shaping balance ring take ";
    EXPECT_EQ(keys, "version role takes " + take_keys + take_keys + "alternate level follow ");
}

}  // namespace
}  // namespace player::session
