/*
 * Answers lookups about the built-in styles, their families and guitar genres from constant
 * tables. An enum value is turned into a checked index, and that index selects the row in parallel
 * tables, so row order has to equal enum order everywhere. Text goes the other way: parsing
 * searches a table for an exact match and casts the position found back to the enum. The localized
 * getters share one locale test that picks the Chinese or the English column. Returned views and
 * spans point into the static tables, so callers need not free or copy them.
 */
#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>

#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/manifest.hpp"
#include "support/ascii.hpp"
#include "support/internal_error.hpp"

namespace arranger::style {
namespace {

// One style's names and groupings. A new style needs a row at the same position here, in
// kDescriptions and in kStrumRows, because one index reads all three.
struct CatalogueRow {
    // The key that parse_builtin_style_name accepts. It cannot be derived from the id by swapping
    // '-' and '_': row 0 pairs "modern_pop" with "pop", and row 30 pairs "contemporary_rn_b" with
    // "contemporary-rnb".
    std::string_view serialised_name;
    // The hyphenated style id. Each one fits the StyleId rules: a lower-case letter first, then
    // letters or '-', well under 64 bytes.
    std::string_view id;
    std::string_view english_name;
    // Must be filled even where the style has no separate Chinese name. Such rows repeat the
    // English text, as Motown does, because the lookup has no fallback from one column to the
    // other.
    std::string_view chinese_name;
    StyleFamily family;
    // Stored separately because it does not follow from the family: pop_rock has family Pop and
    // genre Rock, and jazz_fusion has family Jazz and genre Funk.
    GuitarGenre genre;
};

// The built-in styles, in BuiltinStyle order. Garage Rock and Thrash Metal keep their short
// Chinese names "车库" and "激流", without the "摇滚"/"金属" the other rock and metal names
// carry: that is how the style menu names them, not a truncation to repair.
constexpr std::array<CatalogueRow, kBuiltinStyleCount> kCatalogue{{
    {"modern_pop", "pop", "Modern Pop", "现代流行", StyleFamily::Pop, GuitarGenre::Pop},  // 0
    {"pop_rock", "pop-rock", "Pop Rock", "流行摇滚", StyleFamily::Pop, GuitarGenre::Rock},  // 1
    {"synth_pop", "synth-pop", "Synth Pop", "合成器流行", StyleFamily::Pop, GuitarGenre::Pop},  // 2
    {"indie_pop", "indie-pop", "Indie Pop", "独立流行", StyleFamily::Pop, GuitarGenre::Indie},  // 3
    {"ballad", "pop-ballad", "Ballad", "抒情流行", StyleFamily::Pop, GuitarGenre::Pop},  // 4
    {"classic_rock", "rock", "Classic Rock", "经典摇滚", StyleFamily::Rock, GuitarGenre::Rock},  // 5
    {"alternative", "alternative", "Alternative", "另类摇滚", StyleFamily::Rock, GuitarGenre::Alternative},  // 6
    {"indie_rock", "indie", "Indie Rock", "独立摇滚", StyleFamily::Rock, GuitarGenre::Indie},  // 7
    {"hard_rock", "hard-rock", "Hard Rock", "硬摇滚", StyleFamily::Rock, GuitarGenre::Rock},  // 8
    {"punk", "punk", "Punk", "朋克", StyleFamily::Rock, GuitarGenre::Punk},  // 9
    {"garage_rock", "garage-rock", "Garage Rock", "车库", StyleFamily::Rock, GuitarGenre::Rock},  // 10
    {"heavy_metal", "metal", "Heavy Metal", "重金属", StyleFamily::Metal, GuitarGenre::Metal},  // 11
    {"thrash_metal", "thrash-metal", "Thrash Metal", "激流", StyleFamily::Metal, GuitarGenre::Metal},  // 12
    {"groove_metal", "groove-metal", "Groove Metal", "律动金属", StyleFamily::Metal, GuitarGenre::Metal},  // 13
    {"alternative_metal", "alternative-metal", "Alternative Metal", "另类金属", StyleFamily::Metal, GuitarGenre::Metal},  // 14
    {"progressive_metal", "progressive-metal", "Progressive Metal", "前卫金属", StyleFamily::Metal, GuitarGenre::Metal},  // 15
    {"traditional_blues", "blues", "Traditional Blues", "传统蓝调", StyleFamily::BluesAndSoul, GuitarGenre::Blues},  // 16
    {"blues_rock", "blues-rock", "Blues Rock", "蓝调摇滚", StyleFamily::BluesAndSoul, GuitarGenre::Rock},  // 17
    {"soul", "soul", "Soul", "灵魂", StyleFamily::BluesAndSoul, GuitarGenre::Blues},  // 18
    {"funk", "funk", "Funk", "放克", StyleFamily::BluesAndSoul, GuitarGenre::Funk},  // 19
    {"motown", "motown", "Motown", "Motown", StyleFamily::BluesAndSoul, GuitarGenre::Blues},  // 20
    {"swing", "jazz", "Swing", "摇摆", StyleFamily::Jazz, GuitarGenre::Jazz},  // 21
    {"bebop", "bebop", "Bebop", "比波普", StyleFamily::Jazz, GuitarGenre::Jazz},  // 22
    {"cool_jazz", "cool-jazz", "Cool Jazz", "冷爵士", StyleFamily::Jazz, GuitarGenre::Jazz},  // 23
    {"jazz_fusion", "jazz-fusion", "Jazz Fusion", "融合爵士", StyleFamily::Jazz, GuitarGenre::Funk},  // 24
    {"smooth_jazz", "smooth-jazz", "Smooth Jazz", "顺滑爵士", StyleFamily::Jazz, GuitarGenre::Funk},  // 25
    {"latin_jazz", "latin-jazz", "Latin Jazz", "拉丁爵士", StyleFamily::Jazz, GuitarGenre::Jazz},  // 26
    {"boom_bap", "boom-bap", "Boom Bap", "Boom Bap", StyleFamily::HipHopAndRnB, GuitarGenre::Pop},  // 27
    {"trap", "trap", "Trap", "Trap", StyleFamily::HipHopAndRnB, GuitarGenre::Pop},  // 28
    {"modern_hip_hop", "modern-hip-hop", "Modern Hip-Hop", "Modern Hip-Hop", StyleFamily::HipHopAndRnB, GuitarGenre::Pop},  // 29
    {"contemporary_rn_b", "contemporary-rnb", "Contemporary R&B", "Contemporary R&B", StyleFamily::HipHopAndRnB, GuitarGenre::Pop},  // 30
    {"neo_soul", "neo-soul", "Neo Soul", "Neo Soul", StyleFamily::HipHopAndRnB, GuitarGenre::Pop},  // 31
    {"house", "house", "House", "House", StyleFamily::Electronic, GuitarGenre::Pop},  // 32
    {"techno", "techno", "Techno", "Techno", StyleFamily::Electronic, GuitarGenre::Pop},  // 33
    {"trance", "trance", "Trance", "Trance", StyleFamily::Electronic, GuitarGenre::Pop},  // 34
    {"drum_and_bass", "drum-and-bass", "Drum & Bass", "Drum & Bass", StyleFamily::Electronic, GuitarGenre::Pop},  // 35
    {"downtempo", "downtempo", "Downtempo", "Downtempo", StyleFamily::Electronic, GuitarGenre::Pop},  // 36
    {"synthwave", "synthwave", "Synthwave", "Synthwave", StyleFamily::Electronic, GuitarGenre::Pop},  // 37
    {"folk", "folk", "Folk", "民谣", StyleFamily::FolkAndCountry, GuitarGenre::Country},  // 38
    {"country", "country", "Country", "乡村", StyleFamily::FolkAndCountry, GuitarGenre::Country},  // 39
    {"bluegrass", "bluegrass", "Bluegrass", "蓝草", StyleFamily::FolkAndCountry, GuitarGenre::Country},  // 40
    {"americana", "americana", "Americana", "Americana", StyleFamily::FolkAndCountry, GuitarGenre::Country},  // 41
    {"folk_rock", "folk-rock", "Folk Rock", "民谣摇滚", StyleFamily::FolkAndCountry, GuitarGenre::Rock},  // 42
    {"reggae", "reggae", "Reggae", "Reggae", StyleFamily::LatinAndReggae, GuitarGenre::Funk},  // 43
    {"ska", "ska", "Ska", "Ska", StyleFamily::LatinAndReggae, GuitarGenre::Punk},  // 44
    {"bossa_nova", "bossa-nova", "Bossa Nova", "Bossa Nova", StyleFamily::LatinAndReggae, GuitarGenre::Jazz},  // 45
    {"samba", "samba", "Samba", "Samba", StyleFamily::LatinAndReggae, GuitarGenre::Jazz},  // 46
    {"salsa", "salsa", "Salsa", "Salsa", StyleFamily::LatinAndReggae, GuitarGenre::Funk},  // 47
    {"latin_pop", "latin-pop", "Latin Pop", "Latin Pop", StyleFamily::LatinAndReggae, GuitarGenre::Funk},  // 48
    {"classical", "classical", "Classical", "古典", StyleFamily::CinematicAndTraditional, GuitarGenre::Jazz},  // 49
    {"orchestral", "orchestral", "Orchestral", "管弦", StyleFamily::CinematicAndTraditional, GuitarGenre::Jazz},  // 50
    {"cinematic", "cinematic", "Cinematic", "影视", StyleFamily::CinematicAndTraditional, GuitarGenre::Jazz},  // 51
    {"ambient", "ambient", "Ambient", "氛围", StyleFamily::CinematicAndTraditional, GuitarGenre::Jazz},  // 52
    {"world", "world", "World", "世界音乐", StyleFamily::CinematicAndTraditional, GuitarGenre::Jazz},  // 53
}};

// Carries no key of its own, so a sentence belongs to a style by position alone. Moving a row here
// without moving it in kCatalogue would describe the wrong style.
struct DescriptionRow {
    std::string_view english;
    std::string_view chinese;
};

// One sentence per style, in BuiltinStyle order.
constexpr std::array<DescriptionRow, kBuiltinStyleCount> kDescriptions{{
    {"Syncopated root bass, eighth-note hats and firm backbeats.",
     "切分根音贝斯、八分踩镲与扎实反拍。"},  // 0
    {"Eighth-note root/fifth drive with picked bass and backbeats.",
     "拨片八分根音与五度推进，军鼓反拍支撑。"},  // 1
    {"Octave bass, four-on-the-floor kick and offbeat open hats.",
     "八度贝斯、四踩底鼓与弱拍开镲。"},  // 2
    {"Broken-chord bass, quarter hats and an open-hat answer.",
     "分解和弦贝斯、四分踩镲与开镲回应。"},  // 3
    {"Long two-beat bass notes and spacious side-stick backbeats.",
     "二拍贝斯长音与留有空间的边击反拍。"},  // 4
    {"Picked eighth-note bass, eighth hats and solid snare backbeats.",
     "拨片八分贝斯、八分踩镲与稳固军鼓反拍。"},  // 5
    {"Sustained broken-chord bass with displaced kick accents.",
     "延音分解和弦贝斯与错位底鼓重音。"},  // 6
    {"Spacious root/fifth bass with a quarter-note ride pulse.",
     "留有空间的根音与五度贝斯，四分叮叮镲领拍。"},  // 7
    {"Short root/fifth bass, doubled kick attacks and open hats.",
     "短促根音与五度贝斯、底鼓双击与开镲。"},  // 8
    {"Driving eighth-note bass and open-hat backbeat propulsion.",
     "八分贝斯推进，开镲与军鼓反拍驱动。"},  // 9
    {"Quarter-note bass and kick with eighth hats and crash accents.",
     "四分贝斯与底鼓，八分踩镲及碎音镲重音。"},  // 10
    {"Picked root/fifth bass, busy kick figures and ride-led eighths.",
     "拨片根音与五度贝斯、密集底鼓音型及八分叮叮镲。"},  // 11
    {"Tight sixteenth-note bass and kick under eighth-note hats.",
     "紧凑十六分贝斯与底鼓，八分踩镲保持脉冲。"},  // 12
    {"Short syncopated bass/kick figures with a half-time snare.",
     "短促切分贝斯与底鼓音型，半速军鼓落点。"},  // 13
    {"Octave bass, displaced kicks and spacious half-time snare.",
     "八度贝斯、错位底鼓与舒展半速军鼓。"},  // 14
    {"Two-bar broken-chord bass and shifting kick groups.",
     "两小节分解和弦贝斯与变换分组的底鼓。"},  // 15
    {"Shuffled root/fifth eighths with matching hats and backbeats.",
     "根音与五度八分 Shuffle 三连律动，踩镲与反拍同步。"},  // 16
    {"Shuffled picked bass, ride eighths and a late-bar pickup.",
     "拨片贝斯 Shuffle 三连律动、八分叮叮镲与小节末接入音。"},  // 17
    {"Connected root/fifth bass with anticipated notes and side-stick.",
     "连贯根音与五度贝斯，提前进入的音符与边击。"},  // 18
    {"Short syncopated octave bass, sixteenth hats and ghost snare.",
     "短促切分八度贝斯、十六分踩镲与弱奏军鼓。"},  // 19
    {"Moving broken-chord bass over quarter kicks and backbeats.",
     "行进的分解和弦贝斯，四分底鼓与反拍支撑。"},  // 20
    {"Quarter-note walking bass, skip ride and pedal hat on 2 and 4.",
     "四分行进贝斯、摇摆叮叮镲与第 2、4 拍踩镲脚踏。"},  // 21
    {"Two-bar walking phrases, eighth pickups and light snare comping.",
     "两小节行进乐句、八分接入音与轻奏军鼓伴奏。"},  // 22
    {"Two-beat bass, quarter ride and sparse side-stick responses.",
     "二拍贝斯、四分叮叮镲与稀疏边击回应。"},  // 23
    {"Syncopated broken-chord bass with sixteenth-note ride.",
     "切分分解和弦贝斯与十六分叮叮镲。"},  // 24
    {"Connected broken-chord bass and smooth side-stick backbeats.",
     "连贯分解和弦贝斯与平稳边击反拍。"},  // 25
    {"Straight two-bar anticipated bass and clave-like side-stick.",
     "直拍两小节提前贝斯与类 clave 边击节奏。"},  // 26
    {"Short root/fifth bass, displaced kicks and firm backbeats.",
     "短促根音与五度贝斯、错位底鼓与扎实反拍。"},  // 27
    {"Long bass tones, half-time snare and thirty-second-note hat rolls.",
     "贝斯长音、半速军鼓与三十二分踩镲滚奏。"},  // 28
    {"Sustained octave bass and aligned kicks around a half-time snare.",
     "延音八度贝斯与同步底鼓，围绕半速军鼓展开。"},  // 29
    {"Legato broken-chord bass, sixteenth hats and side-stick.",
     "连奏分解和弦贝斯、十六分踩镲与边击。"},  // 30
    {"Displaced bass, kick and side-stick phrases with uneven accents.",
     "错位贝斯、底鼓与边击乐句，重音位置交错。"},  // 31
    {"Offbeat octave bass and open hats over four-on-the-floor kick.",
     "弱拍八度贝斯与开镲，四踩底鼓保持拍点。"},  // 32
    {"Short root-bass pulses, four kicks and sixteenth hats.",
     "短促根音贝斯脉冲、四踩底鼓与十六分踩镲。"},  // 33
    {"Rolling offbeat octave bass, four kicks and open-hat lifts.",
     "滚动弱拍八度贝斯、四踩底鼓与开镲抬升。"},  // 34
    {"Syncopated bass and kick breaks with sixteenth hats and ghost snare.",
     "切分贝斯与底鼓碎拍，十六分踩镲及弱奏军鼓。"},  // 35
    {"Long root/fifth bass, sparse kicks and a half-time side-stick.",
     "根音与五度贝斯长音、稀疏底鼓与半速边击。"},  // 36
    {"Pulsing octave eighths with sixteenth hats and steady backbeats.",
     "脉冲八度八分贝斯、十六分踩镲与稳定反拍。"},  // 37
    {"Two-beat root/fifth bass with restrained kick and side-stick.",
     "二拍根音与五度贝斯，克制的底鼓与边击。"},  // 38
    {"Root/fifth bass with a pickup and alternating ghost snare touches.",
     "根音与五度贝斯及接入音，交替弱奏军鼓点缀。"},  // 39
    {"Short two-beat root/fifth bass with pedal-hat foot taps only.",
     "短促二拍根音与五度贝斯，仅用踩镲脚踏点拍。"},  // 40
    {"Connected quarter-note broken chords with offbeat hats.",
     "连贯四分分解和弦贝斯与弱拍踩镲。"},  // 41
    {"Picked root/fifth figures with eighth hats and an open-hat answer.",
     "拨片根音与五度音型、八分踩镲及开镲回应。"},  // 42
    {"Offbeat bass with kick and side-stick together on beat 3.",
     "弱拍贝斯，第 3 拍底鼓与边击同时落下。"},  // 43
    {"Quarter-note root/fifth bass and kick with offbeat open hats.",
     "四分根音与五度贝斯及底鼓，弱拍开镲。"},  // 44
    {"Two-bar root/fifth anticipation with a side-stick rhythm.",
     "两小节根音与五度提前音，边击节奏伴奏。"},  // 45
    {"Quick root/fifth bass and kick figures with side-stick and low tom.",
     "快速根音与五度贝斯及底鼓音型，边击与低通鼓点缀。"},  // 46
    {"Anticipated two-bar bass, clave-like side-stick and ride-bell accents.",
     "两小节提前贝斯、类 clave 边击与叮叮镲镲帽重音。"},  // 47
    {"Syncopated octave bass with a three-hit side-stick pattern.",
     "切分八度贝斯与三击边击音型。"},  // 48
    {"Legato bass arpeggios with sparse low tom; bass/percussion only.",
     "连奏贝斯琶音与稀疏低通鼓；仅贝斯与打击乐。"},  // 49
    {"Long bass roots with low tom and cymbal; no orchestral instruments.",
     "根音贝斯长音、低通鼓与镲片；不含管弦乐器。"},  // 50
    {"Short pedal-bass pulses and a tom ostinato; bass/percussion only.",
     "短促持续低音脉冲与通鼓固定音型；仅贝斯与打击乐。"},  // 51
    {"Sustained bass with sparse quiet cymbal; no pad instruments.",
     "持续贝斯与稀疏轻奏镲片；不含铺底合成器。"},  // 52
    {"3+3+2 bass groups with interlocking toms; bass/percussion only.",
     "3+3+2 贝斯分组与交错通鼓；仅贝斯与打击乐。"},  // 53
}};

// Narrow families and the wider ones that cover them both have rows, for example Blues at 3 and
// Blues & Soul at 7, because a caller may ask for the name of either.
struct FamilyRow {
    std::string_view english;
    std::string_view chinese;
};

// In StyleFamily order.
constexpr std::array<FamilyRow, kStyleFamilyCount> kFamilies{{
    {"Rock", "摇滚"},                               // 0
    {"Pop", "流行"},                                // 1
    {"Jazz", "爵士"},                               // 2
    {"Blues", "布鲁斯"},                            // 3
    {"Funk", "放克"},                               // 4
    {"Metal", "金属"},                              // 5
    {"Country", "乡村"},                            // 6
    {"Blues & Soul", "蓝调/灵魂"},                  // 7
    {"Hip-Hop & R&B", "Hip-Hop & R&B"},             // 8
    {"Electronic", "电子"},                         // 9
    {"Folk & Country", "民谣/乡村"},                // 10
    {"Latin & Reggae", "拉丁/加勒比"},              // 11
    {"Cinematic & Traditional", "影视/传统"},       // 12
    {"Other styles", "其他风格"},                   // 13
}};

// In GuitarGenre order.
constexpr std::array<std::string_view, kGuitarGenreCount> kGenreIds{
    "rock", "pop", "blues", "metal", "indie", "funk", "punk", "country", "alternative", "jazz",
};

// Keyboard family of a manifest without a family, by the genre its id names (GuitarGenre order).
constexpr std::array<StyleFamily, kGuitarGenreCount> kKeyboardFamilyOfGenre{
    StyleFamily::Rock,           StyleFamily::Pop,  StyleFamily::BluesAndSoul,
    StyleFamily::Metal,          StyleFamily::Rock, StyleFamily::BluesAndSoul,
    StyleFamily::Rock,           StyleFamily::FolkAndCountry,
    StyleFamily::Rock,           StyleFamily::Jazz,
};

// One built-in style's strum row: up to twelve cells of one four-beat cycle.
struct StrumRow {
    // Cells beyond count stay zero-initialised. A zero cell looks like a real one, a down stroke
    // on all strings at slot 0, so readers have to stop at count and cannot detect the end from
    // the contents.
    std::array<StrokeCell, 12> cells{};
    // Number of cells filled, and during construction also the index of the next free cell.
    std::uint8_t count = 0;

    // Left implicit so that the nested braces of kStrumRows convert straight into rows. The table
    // is constexpr, so a thirteenth cell would write past the array during constant evaluation and
    // stop the build. heavy_metal and thrash_metal already use all twelve.
    constexpr StrumRow(std::initializer_list<StrokeCell> list) {
        // Keeps the order of the list; nothing sorts the cells afterwards. The rows are written
        // with rising slots, so a new row should be too. In modern_pop the second cell {1, 0, 0,
        // 1, 0, 3} is an unaccented, optional up stroke on the upper pair at slot 3, which is beat
        // 0, sixteenth 3.
        for (const StrokeCell& cell : list) cells[count++] = cell;
    }
};

// The strum rows, in BuiltinStyle order; each cell is
// {direction, accent, required, kind, position, slot = beat x 4 + sixteenth}.
constexpr std::array<StrumRow, kBuiltinStyleCount> kStrumRows{{
    // 0 modern_pop
    {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 3}, {0, 0, 0, 0, 0, 4}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 10}, {1, 0, 0, 1, 0, 14}},
    // 1 pop_rock
    {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 4}, {1, 0, 0, 1, 0, 6}, {0, 1, 1, 0, 0, 8}, {0, 0, 0, 0, 0, 12}, {1, 0, 0, 1, 0, 14}},
    // 2 synth_pop
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 5, 1}, {0, 0, 0, 3, 3, 3}, {0, 0, 0, 3, 5, 4}, {0, 0, 0, 3, 0, 6}, {0, 0, 0, 3, 3, 7}, {0, 1, 1, 3, 5, 8}, {0, 0, 0, 3, 3, 10}, {0, 0, 0, 3, 0, 11}, {0, 0, 0, 3, 3, 12}, {0, 0, 0, 3, 5, 14}},
    // 3 indie_pop
    {{1, 1, 1, 1, 0, 2}, {0, 0, 0, 3, 0, 4}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 11}, {0, 0, 0, 3, 5, 14}},
    // 4 ballad
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 3, 4}, {0, 1, 1, 3, 5, 8}, {1, 0, 0, 1, 0, 12}},
    // 5 classic_rock
    {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 4}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 12}},
    // 6 alternative
    {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 14}},
    // 7 indie_rock
    {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 3}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 11}},
    // 8 hard_rock
    {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 3, 0, 2}, {0, 0, 0, 0, 0, 4}, {0, 1, 1, 0, 0, 8}, {0, 0, 0, 3, 0, 10}, {1, 0, 0, 1, 0, 12}},
    // 9 punk
    {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 4}, {1, 0, 0, 1, 0, 6}, {0, 1, 1, 0, 0, 8}, {0, 0, 0, 0, 0, 10}, {0, 0, 0, 0, 0, 12}, {1, 0, 0, 1, 0, 14}},
    // 10 garage_rock
    {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 3, 0, 2}, {0, 0, 0, 0, 0, 4}, {0, 1, 1, 0, 0, 8}, {0, 0, 0, 0, 0, 12}, {1, 0, 0, 1, 0, 14}},
    // 11 heavy_metal
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 0, 2}, {0, 0, 0, 3, 0, 3}, {0, 0, 0, 3, 0, 4}, {0, 0, 0, 3, 0, 6}, {0, 0, 0, 3, 0, 7}, {0, 1, 1, 0, 0, 8}, {0, 0, 0, 3, 0, 10}, {0, 0, 0, 3, 0, 11}, {0, 0, 0, 3, 0, 12}, {0, 0, 0, 3, 0, 14}, {0, 0, 0, 3, 0, 15}},
    // 12 thrash_metal
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 0, 1}, {0, 0, 0, 3, 0, 2}, {1, 1, 1, 1, 0, 4}, {0, 0, 0, 3, 0, 5}, {0, 0, 0, 3, 0, 6}, {0, 1, 1, 0, 0, 8}, {0, 0, 0, 3, 0, 9}, {0, 0, 0, 3, 0, 10}, {1, 1, 1, 1, 0, 12}, {0, 0, 0, 3, 0, 13}, {0, 0, 0, 3, 0, 14}},
    // 13 groove_metal
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3}, {0, 1, 1, 0, 0, 6}, {0, 0, 0, 3, 0, 8}, {1, 0, 0, 1, 0, 10}, {0, 1, 1, 0, 0, 12}},
    // 14 alternative_metal
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 2}, {0, 1, 1, 0, 0, 6}, {0, 0, 0, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {0, 1, 1, 0, 0, 14}},
    // 15 progressive_metal
    {{0, 1, 1, 0, 0, 0}, {0, 0, 0, 3, 0, 3}, {1, 1, 1, 1, 0, 6}, {0, 0, 0, 3, 0, 8}, {0, 1, 1, 0, 0, 10}, {1, 0, 0, 1, 0, 13}},
    // 16 traditional_blues
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 2}, {0, 0, 0, 0, 0, 4}, {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 10}, {0, 0, 0, 0, 0, 12}},
    // 17 blues_rock
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 0, 0, 2}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 10}, {0, 0, 0, 3, 0, 12}},
    // 18 soul
    {{0, 1, 1, 0, 0, 2}, {1, 1, 1, 1, 0, 8}},
    // 19 funk
    {{1, 1, 1, 1, 0, 2}, {1, 0, 0, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 0, 0, 1, 0, 14}},
    // 20 motown
    {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 12}},
    // 21 swing
    {{0, 1, 1, 0, 0, 2}, {1, 0, 0, 1, 0, 7}, {0, 1, 1, 0, 0, 10}, {1, 0, 0, 1, 0, 14}},
    // 22 bebop
    {{0, 1, 1, 0, 0, 2}, {1, 0, 0, 1, 0, 5}, {0, 1, 1, 0, 0, 10}, {1, 0, 0, 1, 0, 13}, {1, 0, 0, 1, 0, 15}},
    // 23 cool_jazz
    {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 7}, {0, 1, 1, 0, 0, 10}},
    // 24 jazz_fusion
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3}, {0, 0, 0, 3, 5, 6}, {0, 1, 1, 0, 0, 10}, {0, 0, 0, 3, 5, 14}},
    // 25 smooth_jazz
    {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 6}, {0, 1, 1, 0, 0, 10}, {1, 0, 0, 1, 0, 14}},
    // 26 latin_jazz
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3}, {0, 0, 0, 0, 0, 6}, {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {1, 0, 0, 1, 0, 14}},
    // 27 boom_bap
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 6}, {0, 1, 1, 0, 0, 10}},
    // 28 trap
    {{0, 1, 1, 3, 5, 0}, {0, 0, 0, 3, 3, 6}, {0, 0, 0, 3, 0, 11}, {0, 0, 0, 3, 5, 14}},
    // 29 modern_hip_hop
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 5, 7}, {1, 1, 1, 1, 0, 12}},
    // 30 contemporary_rn_b
    {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {0, 0, 0, 3, 5, 14}},
    // 31 neo_soul
    {{1, 1, 1, 1, 0, 0}, {0, 0, 0, 3, 3, 3}, {0, 0, 0, 3, 5, 6}, {0, 1, 1, 0, 0, 10}},
    // 32 house
    {{1, 1, 1, 1, 0, 2}, {1, 1, 1, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 1, 1, 1, 0, 14}},
    // 33 techno
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 0, 4}, {0, 1, 1, 3, 0, 8}, {0, 0, 0, 3, 0, 12}},
    // 34 trance
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 5, 2}, {0, 0, 0, 3, 3, 4}, {0, 0, 0, 3, 5, 6}, {0, 1, 1, 3, 0, 8}, {0, 0, 0, 3, 3, 10}, {0, 0, 0, 3, 5, 12}, {0, 0, 0, 3, 3, 14}},
    // 35 drum_and_bass
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3}, {0, 1, 1, 3, 5, 6}, {1, 0, 0, 1, 0, 8}, {0, 0, 0, 3, 0, 11}, {1, 1, 1, 1, 0, 14}},
    // 36 downtempo
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 3, 5}, {0, 0, 0, 3, 5, 10}},
    // 37 synthwave
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 5, 3}, {0, 0, 0, 3, 3, 4}, {0, 0, 0, 3, 5, 7}, {0, 1, 1, 3, 0, 8}, {0, 0, 0, 3, 3, 11}, {0, 0, 0, 3, 5, 12}, {0, 0, 0, 3, 5, 15}},
    // 38 folk
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 12}, {0, 0, 0, 3, 5, 14}},
    // 39 country
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 3, 0, 8}, {0, 0, 0, 0, 0, 12}},
    // 40 bluegrass
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 3, 2}, {0, 0, 0, 3, 5, 4}, {0, 0, 0, 3, 0, 6}, {0, 1, 1, 3, 3, 8}, {0, 0, 0, 3, 5, 10}, {0, 0, 0, 3, 0, 12}, {0, 0, 0, 3, 3, 14}},
    // 41 americana
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 5, 3}, {1, 1, 1, 1, 0, 8}, {0, 0, 0, 0, 0, 12}},
    // 42 folk_rock
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 4}, {0, 1, 1, 0, 0, 8}, {1, 0, 0, 1, 0, 12}},
    // 43 reggae
    {{1, 1, 1, 1, 0, 2}, {1, 1, 1, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 1, 1, 1, 0, 14}},
    // 44 ska
    {{1, 1, 1, 1, 0, 2}, {0, 1, 1, 0, 0, 6}, {1, 1, 1, 1, 0, 10}, {0, 1, 1, 0, 0, 14}},
    // 45 bossa_nova
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3}, {1, 0, 0, 1, 0, 6}, {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {1, 0, 0, 1, 0, 14}},
    // 46 samba
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 2}, {1, 0, 0, 1, 0, 6}, {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 12}, {1, 0, 0, 1, 0, 14}},
    // 47 salsa
    {{1, 1, 1, 1, 0, 0}, {1, 0, 0, 1, 0, 4}, {1, 0, 0, 1, 0, 6}, {1, 1, 1, 1, 0, 10}, {1, 0, 0, 1, 0, 12}},
    // 48 latin_pop
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3}, {0, 0, 0, 0, 0, 6}, {0, 1, 1, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {0, 0, 0, 0, 0, 14}},
    // 49 classical
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 5, 2}, {0, 0, 0, 3, 3, 4}, {0, 0, 0, 3, 5, 6}, {0, 1, 1, 3, 0, 8}, {0, 0, 0, 3, 3, 10}, {0, 0, 0, 3, 5, 12}, {0, 0, 0, 3, 3, 14}},
    // 50 orchestral
    {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 8}},
    // 51 cinematic
    {{0, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 12}},
    // 52 ambient
    {{0, 1, 1, 3, 0, 0}, {0, 0, 0, 3, 3, 6}, {0, 0, 0, 3, 5, 10}},
    // 53 world
    {{0, 1, 1, 3, 0, 0}, {1, 0, 0, 1, 0, 3}, {0, 1, 1, 3, 3, 6}, {0, 0, 0, 3, 0, 8}, {1, 0, 0, 1, 0, 11}, {0, 1, 1, 3, 5, 12}},

}};

// The one gate between a BuiltinStyle and the style tables. They all have kBuiltinStyleCount rows,
// so a single test covers every one of them. It is needed because an enum can hold a value without
// a name and std::array's operator[] does not promise a bounds check.
std::size_t style_index(BuiltinStyle style) {
    // Casting to an unsigned type first lets one comparison cover both ends, since a negative
    // value would become a huge index and fail it.
    const auto index = static_cast<std::size_t>(style);
    // The upper bound in the message is written out by hand, so it has to change together with
    // kBuiltinStyleCount.
    support::require_invariant(index < kBuiltinStyleCount, "built-in style index must be 0..=53");
    return index;
}

// Same gate for kFamilies. The family may come from a caller rather than from kCatalogue, so it is
// tested here even though the catalogue's own values are in range.
std::size_t family_index(StyleFamily family) {
    const auto index = static_cast<std::size_t>(family);
    support::require_invariant(index < kStyleFamilyCount, "style family index must be 0..=13");
    return index;
}

// Same gate for the two tables in GuitarGenre order, kGenreIds and kKeyboardFamilyOfGenre. A new
// genre needs an entry at the same position in both.
std::size_t genre_index(GuitarGenre genre) {
    const auto index = static_cast<std::size_t>(genre);
    support::require_invariant(index < kGuitarGenreCount, "guitar genre index must be 0..=9");
    return index;
}

}  // namespace

// Inverse of style_index. The number is tested before the cast, so that no BuiltinStyle without a
// table row is created: 53 gives the world row, while 54 fails the invariant.
BuiltinStyle builtin_style_from_index(std::uint8_t index) {
    support::require_invariant(index < kBuiltinStyleCount, "built-in style index must be 0..=53");
    return static_cast<BuiltinStyle>(index);
}

// Gives the hyphenated id, not the serialised name: the classic_rock row yields "rock". Passing
// this result to parse_builtin_style_name fails for that style.
std::string_view builtin_style_id(BuiltinStyle style) { return kCatalogue[style_index(style)].id; }

// Gives the exact text that parse_builtin_style_name turns back into the same style, so the pair
// can be used for a round trip.
std::string_view builtin_style_serialised_name(BuiltinStyle style) {
    return kCatalogue[style_index(style)].serialised_name;
}

// The catalogue uses only the wider groupings, never Blues, Funk, Country or OtherStyles. The funk
// style, for instance, reports BluesAndSoul, and the country style reports FolkAndCountry.
StyleFamily builtin_style_family(BuiltinStyle style) {
    return kCatalogue[style_index(style)].family;
}

// Cannot be reversed, because 54 styles share ten genres: house, techno and trap all give Pop.
// Keep the BuiltinStyle itself wherever the exact style matters later.
GuitarGenre legacy_genre_of_builtin_style(BuiltinStyle style) {
    return kCatalogue[style_index(style)].genre;
}

// The cells come back in playing order for one four-beat cycle. No row is empty; the shortest,
// such as soul with strokes at slots 2 and 8, hold two cells.
std::span<const StrokeCell> builtin_style_strum_steps(BuiltinStyle style) {
    // Has to stay a reference into the static table. A local copy would be destroyed on return and
    // leave the span dangling.
    const StrumRow& row = kStrumRows[style_index(style)];
    // The length is count and not the array size, which keeps the zero padding out. With the full
    // size, soul would show ten extra down strokes at slot 0.
    return {row.cells.data(), row.count};
}

// Looks only at the language part before the first '-', in either letter case. "zh", "ZH" and
// "zh-TW" all match, so script and region make no difference to the text chosen. "zh_CN" does not
// match, because '_' is not treated as a separator, and neither does an empty locale.
bool is_chinese_locale(std::string_view locale) {
    // Without a '-', find returns npos and substr then takes the whole text, so a bare "zh" needs
    // no case of its own.
    const std::string_view first = locale.substr(0, locale.find('-'));
    return support::equal_ignoring_ascii_case(first, "zh");
}

// Each locale that is not Chinese gets the English name, including an empty or unknown one, so
// there is no failure for the locale. The style is checked first and an invalid one fails whatever
// the locale. Row 10 gives "车库" for "zh-CN" and "Garage Rock" for "fr".
std::string_view localized_builtin_style_name(BuiltinStyle style, std::string_view locale) {
    const CatalogueRow& row = kCatalogue[style_index(style)];
    return is_chinese_locale(locale) ? row.chinese_name : row.english_name;
}

// Uses the same locale test as the name lookup, so a name and a description requested with the
// same locale come back in the same language.
std::string_view localized_builtin_style_description(BuiltinStyle style, std::string_view locale) {
    const DescriptionRow& row = kDescriptions[style_index(style)];
    return is_chinese_locale(locale) ? row.chinese : row.english;
}

// Accepts the narrow families as well as the wide ones and names them as given, without folding:
// Funk yields "Funk", not "Blues & Soul". Pass the result of keyboard_family_of_style to get the
// folded name.
std::string_view localized_style_family_name(StyleFamily family, std::string_view locale) {
    const FamilyRow& row = kFamilies[family_index(family)];
    return is_chinese_locale(locale) ? row.chinese : row.english;
}

// Matches the serialised name byte for byte, with no trimming or case folding. Style ids are
// accepted only where the two happen to be equal: "folk" parses, but "pop" fails because that
// style is serialised as "modern_pop".
std::expected<BuiltinStyle, BuiltinStyleNameError> parse_builtin_style_name(std::string_view text) {
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
        // The cast is right only because rows stand in BuiltinStyle order. A swapped pair of rows
        // would still compile and would parse each name as the other style.
        if (kCatalogue[i].serialised_name == text) return static_cast<BuiltinStyle>(i);
    }
    // Reached only when no row matched, so the list of names is built for failures alone. It is
    // generated from the table and therefore follows any change to it.
    std::string expected;
    for (const CatalogueRow& row : kCatalogue) {
        // The separator goes before each name except the first. The text is empty only then, since
        // even an empty name would add two backticks.
        if (!expected.empty()) expected += ", ";
        expected += fmt::format("`{}`", row.serialised_name);
    }
    // For the input "pop" the message starts "unknown variant `pop`, expected one of `modern_pop`,
    // `pop_rock`" and goes on through all the names. The rejected text is inserted as given,
    // without escaping.
    return std::unexpected(BuiltinStyleNameError{
        BuiltinStyleNameErrorKind::UnknownVariant,
        fmt::format("unknown variant `{}`, expected one of {}", text, expected)});
}

// Exact, lower-case match that reports a miss as nullopt rather than an error, because
// keyboard_family_of_style uses it to test whether an arbitrary style id happens to name a genre.
std::optional<GuitarGenre> parse_guitar_genre_id(std::string_view text) {
    const auto found = std::find(kGenreIds.begin(), kGenreIds.end(), text);
    if (found == kGenreIds.end()) return std::nullopt;
    // The offset in kGenreIds is the enum value: "blues" is found at offset 2 and becomes the
    // genre numbered 2. Reordering the ids would therefore change what they parse to.
    return static_cast<GuitarGenre>(found - kGenreIds.begin());
}

// Inverse of parse_guitar_genre_id; both read kGenreIds, so the two directions cannot drift apart.
std::string_view guitar_genre_id(GuitarGenre genre) { return kGenreIds[genre_index(genre)]; }

// Reduces a manifest to one of the wider families. A family stated in the manifest wins and the id
// is then not read at all; the id serves only when the family is absent. The result is never
// Blues, Funk or Country, since neither path returns them.
StyleFamily keyboard_family_of_style(const StyleManifest& manifest) {
    if (!manifest.family) {
        // Compares the id with the genre ids only, not with the built-in catalogue. Without a
        // family, "funk" is genre 5 and gives BluesAndSoul, and "indie" is genre 4 and gives Rock.
        // "pop-rock" is no genre id, so it gives OtherStyles although a built-in style carries
        // that id.
        const auto genre = parse_guitar_genre_id(manifest.id.view());
        return genre ? kKeyboardFamilyOfGenre[genre_index(*genre)] : StyleFamily::OtherStyles;
    }
    // Folds the three narrow families into the wider ones that contain them, in agreement with
    // kKeyboardFamilyOfGenre: a manifest with family Funk and one with only the id "funk" both end
    // in BluesAndSoul.
    switch (*manifest.family) {
        case StyleFamily::Blues:
        case StyleFamily::Funk: return StyleFamily::BluesAndSoul;
        case StyleFamily::Country: return StyleFamily::FolkAndCountry;
        // Every other family is already a wide one and passes through, including a stated
        // OtherStyles. A new narrow family would pass through as well unless it gets a case above.
        default: return *manifest.family;
    }
}

}  // namespace arranger::style
