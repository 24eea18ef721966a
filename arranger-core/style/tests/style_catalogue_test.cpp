/*
 * Checks the catalogue of 54 built-in styles and the lookups around it: names, ids, families,
 * genres, descriptions and strum patterns. Expected values come from the two tables typed out here
 * and from two Markdown data files; table_rows splits them into cells, and a row's position must
 * equal the style's index. Smaller tests cover how a locale selects the language, how names and
 * genre ids are parsed, and how a style is assigned to a keyboard family. The last one covers
 * indexes beyond the tables, which throw instead of returning an error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/manifest.hpp"
#include "support/internal_error.hpp"
#include "style_table.hpp"

namespace arranger::style {
namespace {

using testing::lower;
using testing::table_rows;

// The catalogue typed out apart from the code, one style per row; the code's constant tables must
// agree with it cell for cell.
constexpr std::string_view kCatalogue = R"(
| 0 | "modern_pop" | "pop" | "Modern Pop" | "现代流行" | Pop | Pop |
| 1 | "pop_rock" | "pop-rock" | "Pop Rock" | "流行摇滚" | Pop | Rock |
| 2 | "synth_pop" | "synth-pop" | "Synth Pop" | "合成器流行" | Pop | Pop |
| 3 | "indie_pop" | "indie-pop" | "Indie Pop" | "独立流行" | Pop | Indie |
| 4 | "ballad" | "pop-ballad" | "Ballad" | "抒情流行" | Pop | Pop |
| 5 | "classic_rock" | "rock" | "Classic Rock" | "经典摇滚" | Rock | Rock |
| 6 | "alternative" | "alternative" | "Alternative" | "另类摇滚" | Rock | Alternative |
| 7 | "indie_rock" | "indie" | "Indie Rock" | "独立摇滚" | Rock | Indie |
| 8 | "hard_rock" | "hard-rock" | "Hard Rock" | "硬摇滚" | Rock | Rock |
| 9 | "punk" | "punk" | "Punk" | "朋克" | Rock | Punk |
| 10 | "garage_rock" | "garage-rock" | "Garage Rock" | "车库" | Rock | Rock |
| 11 | "heavy_metal" | "metal" | "Heavy Metal" | "重金属" | Metal | Metal |
| 12 | "thrash_metal" | "thrash-metal" | "Thrash Metal" | "激流" | Metal | Metal |
| 13 | "groove_metal" | "groove-metal" | "Groove Metal" | "律动金属" | Metal | Metal |
| 14 | "alternative_metal" | "alternative-metal" | "Alternative Metal" | "另类金属" | Metal | Metal |
| 15 | "progressive_metal" | "progressive-metal" | "Progressive Metal" | "前卫金属" | Metal | Metal |
| 16 | "traditional_blues" | "blues" | "Traditional Blues" | "传统蓝调" | Blues & Soul | Blues |
| 17 | "blues_rock" | "blues-rock" | "Blues Rock" | "蓝调摇滚" | Blues & Soul | Rock |
| 18 | "soul" | "soul" | "Soul" | "灵魂" | Blues & Soul | Blues |
| 19 | "funk" | "funk" | "Funk" | "放克" | Blues & Soul | Funk |
| 20 | "motown" | "motown" | "Motown" | "Motown" | Blues & Soul | Blues |
| 21 | "swing" | "jazz" | "Swing" | "摇摆" | Jazz | Jazz |
| 22 | "bebop" | "bebop" | "Bebop" | "比波普" | Jazz | Jazz |
| 23 | "cool_jazz" | "cool-jazz" | "Cool Jazz" | "冷爵士" | Jazz | Jazz |
| 24 | "jazz_fusion" | "jazz-fusion" | "Jazz Fusion" | "融合爵士" | Jazz | Funk |
| 25 | "smooth_jazz" | "smooth-jazz" | "Smooth Jazz" | "顺滑爵士" | Jazz | Funk |
| 26 | "latin_jazz" | "latin-jazz" | "Latin Jazz" | "拉丁爵士" | Jazz | Jazz |
| 27 | "boom_bap" | "boom-bap" | "Boom Bap" | "Boom Bap" | Hip-Hop & R&B | Pop |
| 28 | "trap" | "trap" | "Trap" | "Trap" | Hip-Hop & R&B | Pop |
| 29 | "modern_hip_hop" | "modern-hip-hop" | "Modern Hip-Hop" | "Modern Hip-Hop" | Hip-Hop & R&B | Pop |
| 30 | "contemporary_rn_b" | "contemporary-rnb" | "Contemporary R&B" | "Contemporary R&B" | Hip-Hop & R&B | Pop |
| 31 | "neo_soul" | "neo-soul" | "Neo Soul" | "Neo Soul" | Hip-Hop & R&B | Pop |
| 32 | "house" | "house" | "House" | "House" | Electronic | Pop |
| 33 | "techno" | "techno" | "Techno" | "Techno" | Electronic | Pop |
| 34 | "trance" | "trance" | "Trance" | "Trance" | Electronic | Pop |
| 35 | "drum_and_bass" | "drum-and-bass" | "Drum & Bass" | "Drum & Bass" | Electronic | Pop |
| 36 | "downtempo" | "downtempo" | "Downtempo" | "Downtempo" | Electronic | Pop |
| 37 | "synthwave" | "synthwave" | "Synthwave" | "Synthwave" | Electronic | Pop |
| 38 | "folk" | "folk" | "Folk" | "民谣" | Folk & Country | Country |
| 39 | "country" | "country" | "Country" | "乡村" | Folk & Country | Country |
| 40 | "bluegrass" | "bluegrass" | "Bluegrass" | "蓝草" | Folk & Country | Country |
| 41 | "americana" | "americana" | "Americana" | "Americana" | Folk & Country | Country |
| 42 | "folk_rock" | "folk-rock" | "Folk Rock" | "民谣摇滚" | Folk & Country | Rock |
| 43 | "reggae" | "reggae" | "Reggae" | "Reggae" | Latin & Reggae | Funk |
| 44 | "ska" | "ska" | "Ska" | "Ska" | Latin & Reggae | Punk |
| 45 | "bossa_nova" | "bossa-nova" | "Bossa Nova" | "Bossa Nova" | Latin & Reggae | Jazz |
| 46 | "samba" | "samba" | "Samba" | "Samba" | Latin & Reggae | Jazz |
| 47 | "salsa" | "salsa" | "Salsa" | "Salsa" | Latin & Reggae | Funk |
| 48 | "latin_pop" | "latin-pop" | "Latin Pop" | "Latin Pop" | Latin & Reggae | Funk |
| 49 | "classical" | "classical" | "Classical" | "古典" | Cinematic & Traditional | Jazz |
| 50 | "orchestral" | "orchestral" | "Orchestral" | "管弦" | Cinematic & Traditional | Jazz |
| 51 | "cinematic" | "cinematic" | "Cinematic" | "影视" | Cinematic & Traditional | Jazz |
| 52 | "ambient" | "ambient" | "Ambient" | "氛围" | Cinematic & Traditional | Jazz |
| 53 | "world" | "world" | "World" | "世界音乐" | Cinematic & Traditional | Jazz |)";

// Columns are index, English text and Chinese text, in the same row order as the catalogue above.
constexpr std::string_view kDescriptions = R"(
| 0 | "Syncopated root bass, eighth-note hats and firm backbeats." | "切分根音贝斯、八分踩镲与扎实反拍。" |
| 1 | "Eighth-note root/fifth drive with picked bass and backbeats." | "拨片八分根音与五度推进，军鼓反拍支撑。" |
| 2 | "Octave bass, four-on-the-floor kick and offbeat open hats." | "八度贝斯、四踩底鼓与弱拍开镲。" |
| 3 | "Broken-chord bass, quarter hats and an open-hat answer." | "分解和弦贝斯、四分踩镲与开镲回应。" |
| 4 | "Long two-beat bass notes and spacious side-stick backbeats." | "二拍贝斯长音与留有空间的边击反拍。" |
| 5 | "Picked eighth-note bass, eighth hats and solid snare backbeats." | "拨片八分贝斯、八分踩镲与稳固军鼓反拍。" |
| 6 | "Sustained broken-chord bass with displaced kick accents." | "延音分解和弦贝斯与错位底鼓重音。" |
| 7 | "Spacious root/fifth bass with a quarter-note ride pulse." | "留有空间的根音与五度贝斯，四分叮叮镲领拍。" |
| 8 | "Short root/fifth bass, doubled kick attacks and open hats." | "短促根音与五度贝斯、底鼓双击与开镲。" |
| 9 | "Driving eighth-note bass and open-hat backbeat propulsion." | "八分贝斯推进，开镲与军鼓反拍驱动。" |
| 10 | "Quarter-note bass and kick with eighth hats and crash accents." | "四分贝斯与底鼓，八分踩镲及碎音镲重音。" |
| 11 | "Picked root/fifth bass, busy kick figures and ride-led eighths." | "拨片根音与五度贝斯、密集底鼓音型及八分叮叮镲。" |
| 12 | "Tight sixteenth-note bass and kick under eighth-note hats." | "紧凑十六分贝斯与底鼓，八分踩镲保持脉冲。" |
| 13 | "Short syncopated bass/kick figures with a half-time snare." | "短促切分贝斯与底鼓音型，半速军鼓落点。" |
| 14 | "Octave bass, displaced kicks and spacious half-time snare." | "八度贝斯、错位底鼓与舒展半速军鼓。" |
| 15 | "Two-bar broken-chord bass and shifting kick groups." | "两小节分解和弦贝斯与变换分组的底鼓。" |
| 16 | "Shuffled root/fifth eighths with matching hats and backbeats." | "根音与五度八分 Shuffle 三连律动，踩镲与反拍同步。" |
| 17 | "Shuffled picked bass, ride eighths and a late-bar pickup." | "拨片贝斯 Shuffle 三连律动、八分叮叮镲与小节末接入音。" |
| 18 | "Connected root/fifth bass with anticipated notes and side-stick." | "连贯根音与五度贝斯，提前进入的音符与边击。" |
| 19 | "Short syncopated octave bass, sixteenth hats and ghost snare." | "短促切分八度贝斯、十六分踩镲与弱奏军鼓。" |
| 20 | "Moving broken-chord bass over quarter kicks and backbeats." | "行进的分解和弦贝斯，四分底鼓与反拍支撑。" |
| 21 | "Quarter-note walking bass, skip ride and pedal hat on 2 and 4." | "四分行进贝斯、摇摆叮叮镲与第 2、4 拍踩镲脚踏。" |
| 22 | "Two-bar walking phrases, eighth pickups and light snare comping." | "两小节行进乐句、八分接入音与轻奏军鼓伴奏。" |
| 23 | "Two-beat bass, quarter ride and sparse side-stick responses." | "二拍贝斯、四分叮叮镲与稀疏边击回应。" |
| 24 | "Syncopated broken-chord bass with sixteenth-note ride." | "切分分解和弦贝斯与十六分叮叮镲。" |
| 25 | "Connected broken-chord bass and smooth side-stick backbeats." | "连贯分解和弦贝斯与平稳边击反拍。" |
| 26 | "Straight two-bar anticipated bass and clave-like side-stick." | "直拍两小节提前贝斯与类 clave 边击节奏。" |
| 27 | "Short root/fifth bass, displaced kicks and firm backbeats." | "短促根音与五度贝斯、错位底鼓与扎实反拍。" |
| 28 | "Long bass tones, half-time snare and thirty-second-note hat rolls." | "贝斯长音、半速军鼓与三十二分踩镲滚奏。" |
| 29 | "Sustained octave bass and aligned kicks around a half-time snare." | "延音八度贝斯与同步底鼓，围绕半速军鼓展开。" |
| 30 | "Legato broken-chord bass, sixteenth hats and side-stick." | "连奏分解和弦贝斯、十六分踩镲与边击。" |
| 31 | "Displaced bass, kick and side-stick phrases with uneven accents." | "错位贝斯、底鼓与边击乐句，重音位置交错。" |
| 32 | "Offbeat octave bass and open hats over four-on-the-floor kick." | "弱拍八度贝斯与开镲，四踩底鼓保持拍点。" |
| 33 | "Short root-bass pulses, four kicks and sixteenth hats." | "短促根音贝斯脉冲、四踩底鼓与十六分踩镲。" |
| 34 | "Rolling offbeat octave bass, four kicks and open-hat lifts." | "滚动弱拍八度贝斯、四踩底鼓与开镲抬升。" |
| 35 | "Syncopated bass and kick breaks with sixteenth hats and ghost snare." | "切分贝斯与底鼓碎拍，十六分踩镲及弱奏军鼓。" |
| 36 | "Long root/fifth bass, sparse kicks and a half-time side-stick." | "根音与五度贝斯长音、稀疏底鼓与半速边击。" |
| 37 | "Pulsing octave eighths with sixteenth hats and steady backbeats." | "脉冲八度八分贝斯、十六分踩镲与稳定反拍。" |
| 38 | "Two-beat root/fifth bass with restrained kick and side-stick." | "二拍根音与五度贝斯，克制的底鼓与边击。" |
| 39 | "Root/fifth bass with a pickup and alternating ghost snare touches." | "根音与五度贝斯及接入音，交替弱奏军鼓点缀。" |
| 40 | "Short two-beat root/fifth bass with pedal-hat foot taps only." | "短促二拍根音与五度贝斯，仅用踩镲脚踏点拍。" |
| 41 | "Connected quarter-note broken chords with offbeat hats." | "连贯四分分解和弦贝斯与弱拍踩镲。" |
| 42 | "Picked root/fifth figures with eighth hats and an open-hat answer." | "拨片根音与五度音型、八分踩镲及开镲回应。" |
| 43 | "Offbeat bass with kick and side-stick together on beat 3." | "弱拍贝斯，第 3 拍底鼓与边击同时落下。" |
| 44 | "Quarter-note root/fifth bass and kick with offbeat open hats." | "四分根音与五度贝斯及底鼓，弱拍开镲。" |
| 45 | "Two-bar root/fifth anticipation with a side-stick rhythm." | "两小节根音与五度提前音，边击节奏伴奏。" |
| 46 | "Quick root/fifth bass and kick figures with side-stick and low tom." | "快速根音与五度贝斯及底鼓音型，边击与低通鼓点缀。" |
| 47 | "Anticipated two-bar bass, clave-like side-stick and ride-bell accents." | "两小节提前贝斯、类 clave 边击与叮叮镲镲帽重音。" |
| 48 | "Syncopated octave bass with a three-hit side-stick pattern." | "切分八度贝斯与三击边击音型。" |
| 49 | "Legato bass arpeggios with sparse low tom; bass/percussion only." | "连奏贝斯琶音与稀疏低通鼓；仅贝斯与打击乐。" |
| 50 | "Long bass roots with low tom and cymbal; no orchestral instruments." | "根音贝斯长音、低通鼓与镲片；不含管弦乐器。" |
| 51 | "Short pedal-bass pulses and a tom ostinato; bass/percussion only." | "短促持续低音脉冲与通鼓固定音型；仅贝斯与打击乐。" |
| 52 | "Sustained bass with sparse quiet cymbal; no pad instruments." | "持续贝斯与稀疏轻奏镲片；不含铺底合成器。" |
| 53 | "3+3+2 bass groups with interlocking toms; bass/percussion only." | "3+3+2 贝斯分组与交错通鼓；仅贝斯与打击乐。" |)";


// Columns are index, serialised name, id, English name, Chinese name, family and genre. Serialised
// name and id have to be listed separately because one does not follow from the other: "ballad"
// has the id "pop-ballad", and "contemporary_rn_b" has "contemporary-rnb".
TEST(BuiltinCatalogue, MatchesTheCatalogueRowByRow) {
    const auto rows = table_rows(kCatalogue);
    // A style added to the code without a row here, or the reverse, fails at once.
    ASSERT_EQ(rows.size(), kBuiltinStyleCount);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row[1]);
        // A row with a missing or extra cell stops the test before the cells are read by position.
        ASSERT_EQ(row.size(), 7u);
        // The written index must agree with the row's position, so an inserted or swapped row is
        // found before its values are compared.
        ASSERT_EQ(row[0], std::to_string(i));
        const BuiltinStyle style = builtin_style_from_index(static_cast<std::uint8_t>(i));
        EXPECT_EQ(builtin_style_serialised_name(style), row[1]);
        EXPECT_EQ(builtin_style_id(style), row[2]);
        // The catalogue's ids must also satisfy the rules of validate_style_id, since the
        // manifests are registered under them.
        EXPECT_TRUE(new_style_id(row[2]).has_value());
        EXPECT_EQ(localized_builtin_style_name(style, "en"), row[3]);
        EXPECT_EQ(localized_builtin_style_name(style, "zh-CN"), row[4]);
        EXPECT_EQ(localized_style_family_name(builtin_style_family(style), "en"), row[5]);
        // The table gives the genre by its capitalised name, while genre ids are in lower case,
        // hence the folding.
        EXPECT_EQ(guitar_genre_id(legacy_genre_of_builtin_style(style)), lower(row[6]));
        // Closes the circle: the serialised name checked above must parse back to the same style.
        EXPECT_EQ(parse_builtin_style_name(row[1]), style);
    }
}

// Asks for Chinese with plain "zh", where the catalogue test uses "zh-CN", so both spellings of
// the locale are exercised over the full list.
TEST(BuiltinCatalogue, MatchesTheDescriptionsRowByRow) {
    const auto rows = table_rows(kDescriptions);
    ASSERT_EQ(rows.size(), kBuiltinStyleCount);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const BuiltinStyle style = builtin_style_from_index(static_cast<std::uint8_t>(i));
        ASSERT_EQ(rows[i][0], std::to_string(i));
        EXPECT_EQ(localized_builtin_style_description(style, "en"), rows[i][1]);
        EXPECT_EQ(localized_builtin_style_description(style, "zh"), rows[i][2]);
        // Both languages must end in their own full stop; the Chinese one is three bytes long in
        // UTF-8 and is therefore matched as a string.
        EXPECT_TRUE(rows[i][1].ends_with("."));
        EXPECT_TRUE(rows[i][2].ends_with("\xE3\x80\x82"));  // "。"
    }
}

// "0.3 1/0/0/1/0" -> the cell on beat 0, sixteenth 3.
StrokeCell parse_cell(const std::string& text) {
    // Reading an int from "0.3" stops at the dot, so beat and sixteenth arrive as two numbers and
    // the dot as a character. The five numbers between the slashes go into the StrokeCell in the
    // order written.
    int beat = 0, sixteenth = 0, d = 0, a = 0, r = 0, k = 0, p = 0;
    char dot = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    std::istringstream in(text);
    in >> beat >> dot >> sixteenth >> d >> s1 >> a >> s2 >> r >> s3 >> k >> s4 >> p;
    // A fatal assertion cannot be used in a function that returns a value, so a malformed cell is
    // recorded with its text and the test continues.
    EXPECT_TRUE(in && dot == '.' && s1 == '/' && s4 == '/') << text;
    // The last value turns the position into a single count of sixteenths, four to a beat: "0.3"
    // gives 3 and "2.1" gives 2 * 4 + 1 = 9.
    return StrokeCell{static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(a),
                      static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(k),
                      static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(beat * 4 + sixteenth)};
}

std::string read_data(const char* name) {
    // The build must define TESSALY_TEST_DATA_DIR as a string naming the folder that holds the
    // data files.
    std::ifstream in(std::string(TESSALY_TEST_DATA_DIR) + "/" + name);
    EXPECT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Markdown rows past the header and its rule line.
std::vector<std::vector<std::string>> data_rows(const char* name) {
    // table_rows returns the header and the rule line as ordinary rows, so they are removed to let
    // index 0 mean style 0.
    auto rows = table_rows(read_data(name));
    EXPECT_GE(rows.size(), 2u);
    rows.erase(rows.begin(), rows.begin() + 2);
    return rows;
}

// The strum patterns come from a data file, with one row per style holding its index, its name and
// a comma-separated list of cells.
TEST(BuiltinCatalogue, MatchesTheTranscribedStrumRowsCellForCell) {
    const auto rows = data_rows("style_cells.md");
    ASSERT_EQ(rows.size(), kBuiltinStyleCount);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BuiltinStyle style = builtin_style_from_index(static_cast<std::uint8_t>(i));
        SCOPED_TRACE(rows[i][1]);
        EXPECT_EQ(rows[i][0], std::to_string(i));
        // table_rows leaves backticks in a cell, so the expected name is wrapped in them.
        EXPECT_EQ(rows[i][1], "`" + std::string(builtin_style_serialised_name(style)) + "`");
        std::vector<StrokeCell> expected;
        std::istringstream cells(rows[i][2]);
        // Splitting at commas leaves a space before the later cells, which the stream reads in
        // parse_cell skip. An empty cell list gives an empty expected pattern.
        for (std::string cell; std::getline(cells, cell, ',');) expected.push_back(parse_cell(cell));
        const auto row = builtin_style_strum_steps(style);
        // The steps are copied into a vector so that the comparison covers length, order and
        // content together.
        EXPECT_EQ(std::vector<StrokeCell>(row.begin(), row.end()), expected);
    }
}

// The short step codes other readers of the catalogue know are the first bytes of each row laid
// out cell by cell as direction, accent, required, kind, position, slot.
TEST(BuiltinCatalogue, ShortStepCodesArePrefixesOfTheSerialisedRows) {
    const auto rows = data_rows("strum_step_codes.md");
    ASSERT_EQ(rows.size(), kBuiltinStyleCount);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BuiltinStyle style = builtin_style_from_index(static_cast<std::uint8_t>(i));
        SCOPED_TRACE(rows[i][0]);
        // A row is labelled with the index and the id, not the serialised name: the first one is
        // "0 pop".
        EXPECT_EQ(rows[i][0], std::to_string(i) + " " + std::string(builtin_style_id(style)));
        std::vector<int> codes;
        std::istringstream in(rows[i][1]);
        // Reads numbers separated by white space until the cell ends.
        for (int code; in >> code;) codes.push_back(code);
        std::vector<int> serialised;
        for (const StrokeCell& c : builtin_style_strum_steps(style)) {
            // A stroke adds six numbers, so a code list may stop in the middle of one: eight codes
            // cover the first stroke and two values of the second.
            serialised.insert(serialised.end(),
                              {c.direction, c.accent, c.required, c.kind, c.position, c.slot});
        }
        // At least two codes are needed for the prefix check to say anything.
        ASSERT_GE(codes.size(), 2u);
        // Must come before the comparison, which forms an iterator codes.size() places into
        // serialised and would otherwise run past its end.
        ASSERT_LE(codes.size(), serialised.size());
        EXPECT_EQ(codes, std::vector<int>(serialised.begin(), serialised.begin() + codes.size()));
    }
}

TEST(StyleFamily, NamesEveryFamilyInBothLanguages) {
    struct Case {
        StyleFamily family;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {StyleFamily::Rock, "Rock", "摇滚"},
        {StyleFamily::Pop, "Pop", "流行"},
        {StyleFamily::Jazz, "Jazz", "爵士"},
        {StyleFamily::Blues, "Blues", "布鲁斯"},
        {StyleFamily::Funk, "Funk", "放克"},
        {StyleFamily::Metal, "Metal", "金属"},
        {StyleFamily::Country, "Country", "乡村"},
        {StyleFamily::BluesAndSoul, "Blues & Soul", "蓝调/灵魂"},
        {StyleFamily::HipHopAndRnB, "Hip-Hop & R&B", "Hip-Hop & R&B"},
        {StyleFamily::Electronic, "Electronic", "电子"},
        {StyleFamily::FolkAndCountry, "Folk & Country", "民谣/乡村"},
        {StyleFamily::LatinAndReggae, "Latin & Reggae", "拉丁/加勒比"},
        {StyleFamily::CinematicAndTraditional, "Cinematic & Traditional", "影视/传统"},
        {StyleFamily::OtherStyles, "Other styles", "其他风格"},
    };
    // Ties the list to the number of families, so adding a family without a case here fails.
    ASSERT_EQ(std::size(cases), kStyleFamilyCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(localized_style_family_name(c.family, "en"), c.english);
        EXPECT_EQ(localized_style_family_name(c.family, "zh-CN"), c.chinese);
    }
}

// The language is decided by the text before the first hyphen, compared without regard to case.
// "zho" and "z" are therefore not Chinese, "en-zh" has its zh in the wrong place, and "zh_CN"
// counts as one subtag because an underscore does not separate. Everything else, the empty string
// included, gives English.
TEST(LocaleChoice, ChoosesChineseOnlyForAZhFirstSubtag) {
    struct Case {
        const char* locale;
        bool chinese;
    };
    const Case cases[] = {
        {"zh", true},    {"ZH", true},     {"zh-CN", true}, {"Zh-TW", true}, {"ZH-tw", true},
        {"zh-Hant-TW", true}, {"zho", false}, {"z", false},   {"", false},     {"en", false},
        {"en-zh", false}, {"zh_CN", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // Heavy Metal is a suitable probe because its two names differ; a style like Trap has the
        // same name in both languages and could not show which one was chosen.
        EXPECT_EQ(localized_builtin_style_name(BuiltinStyle::HeavyMetal, c.locale),
                  c.chinese ? "重金属" : "Heavy Metal");
    }
}

// Only the exact serialised name is accepted. The refused texts are a different spelling, a change
// of case, an id in place of a name, a leading space and the empty string.
TEST(ParseBuiltinStyleName, RefusesAnyOtherTextListingEveryName) {
    EXPECT_EQ(parse_builtin_style_name("contemporary_rn_b"), BuiltinStyle::ContemporaryRnB);
    for (const char* text : {"contemporary_rnb", "Modern_Pop", "pop", " modern_pop", ""}) {
        SCOPED_TRACE(text);
        const auto parsed = parse_builtin_style_name(text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().kind, BuiltinStyleNameErrorKind::UnknownVariant);
        const std::string& message = parsed.error().message;
        // The refused text is quoted back unchanged, so the empty string appears as an empty pair
        // of backticks.
        EXPECT_TRUE(message.starts_with(std::string("unknown variant `") + text +
                                        "`, expected one of `modern_pop`, `pop_rock`, "));
        EXPECT_TRUE(message.ends_with("`cinematic`, `ambient`, `world`"));
        // Together with the checks of both ends, this looks inside the list: names 30 and 31 must
        // stand next to each other, in catalogue order.
        EXPECT_NE(message.find("`contemporary_rn_b`, `neo_soul`"), std::string::npos);
    }
}

TEST(ParseGuitarGenreId, MatchesGenreIdsByteForByte) {
    EXPECT_EQ(parse_guitar_genre_id("rock"), GuitarGenre::Rock);
    EXPECT_EQ(parse_guitar_genre_id("alternative"), GuitarGenre::Alternative);
    EXPECT_EQ(parse_guitar_genre_id("jazz"), GuitarGenre::Jazz);
    // There is no case folding, and a compatibility style's id such as "britpop" is not a genre
    // id; both give an empty result, not an error value.
    EXPECT_EQ(parse_guitar_genre_id("Rock"), std::nullopt);
    EXPECT_EQ(parse_guitar_genre_id("britpop"), std::nullopt);
}

// A family that is present decides the result, whatever the id says: "rock" with Country gives
// FolkAndCountry. Blues and Funk are folded into BluesAndSoul and Country into FolkAndCountry,
// while Metal and Electronic stay as they are. Without a family the id is used, so "indie" gives
// Rock, and "britpop", which is not a genre id, gives OtherStyles.
TEST(KeyboardFamilyOfStyle, FoldsLegacyFamiliesAndDerivesAbsentOnesFromTheId) {
    struct Case {
        const char* id;
        std::optional<StyleFamily> family;
        StyleFamily expected;
    };
    const Case cases[] = {
        {"funk", std::nullopt, StyleFamily::BluesAndSoul},
        {"blues", std::nullopt, StyleFamily::BluesAndSoul},
        {"country", std::nullopt, StyleFamily::FolkAndCountry},
        {"metal", std::nullopt, StyleFamily::Metal},
        {"indie", std::nullopt, StyleFamily::Rock},
        {"jazz", std::nullopt, StyleFamily::Jazz},
        {"pop", std::nullopt, StyleFamily::Pop},
        {"britpop", std::nullopt, StyleFamily::OtherStyles},
        {"anything", StyleFamily::Blues, StyleFamily::BluesAndSoul},
        {"funk", StyleFamily::Funk, StyleFamily::BluesAndSoul},
        {"rock", StyleFamily::Country, StyleFamily::FolkAndCountry},
        {"funk", StyleFamily::Electronic, StyleFamily::Electronic},
        {"x", StyleFamily::Metal, StyleFamily::Metal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The result is dereferenced without a check, so ids in the table above must be valid.
        // Between the cases only id and family vary; the rest fills the struct, in the order its
        // members are declared, as designated initialisers require.
        const StyleManifest manifest{.id = *new_style_id(c.id),
                                     .metadata = {},
                                     .supported_time_signatures = {},
                                     .engine = {},
                                     .timbre = {},
                                     .schema_version = 2,
                                     .recipe_revision = 3,
                                     .tempo = {},
                                     .family = c.family};
        EXPECT_EQ(keyboard_family_of_style(manifest), c.expected);
    }
}

// With 54 styles, 14 families and 10 genres counted from zero, the numbers 54, 14 and 10 are the
// first ones past each table. Such a value is treated as a programming error and throws, whereas
// unknown text given to the parsers above comes back as an ordinary result.
TEST(BuiltinCatalogue, IndexesOutsideTheTablesAreBrokenInvariants) {
    EXPECT_THROW(builtin_style_from_index(kNoBuiltinStyle), support::InternalError);
    EXPECT_THROW(builtin_style_id(static_cast<BuiltinStyle>(54)), support::InternalError);
    EXPECT_THROW(localized_style_family_name(static_cast<StyleFamily>(14), "en"),
                 support::InternalError);
    EXPECT_THROW(guitar_genre_id(static_cast<GuitarGenre>(10)), support::InternalError);
}

}  // namespace
}  // namespace arranger::style
