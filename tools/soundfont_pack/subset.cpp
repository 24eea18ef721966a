/*
 * Builds a small SoundFont from a large one by following each picked preset through its zones to
 * instruments and from there to samples. Builder copies an instrument or sample on first use,
 * remembers its new index and rewrites the references to it, so presets can share them. While it
 * works, the length of each output table is the index of the next record. For that reason all
 * presets go in first, then the sample links are translated, and the terminal records come last.
 * The recipes for the player's own banks are defined here too.
 */
#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <map>

#include "tools/soundfont_pack.hpp"

namespace tools {
namespace {

using namespace synth;
namespace g = synth::sf2_gen;

// Sample data is followed by at least 46 zero sample points, as SoundFont 2 requires.
constexpr std::size_t kSampleGuard = 46;

// The text is stored with a closing zero and padded to an even length, as RIFF chunks need.
// "EMU8000" takes 8 bytes; "Tessaly Bass" takes 12 plus the zero, so a second zero makes 14. id
// must have at least four characters.
Sf2Chunk text_chunk(const char* id, const std::string& text) {
    Sf2Chunk c;
    std::memcpy(c.id.data(), id, 4);
    c.data.assign(text.begin(), text.end());
    c.data.push_back(0);
    if (c.data.size() % 2 == 1) c.data.push_back(0);
    return c;
}

// Returns the first match, or null when there is none. The pointer refers into f, so it holds only
// while f.info is left unchanged.
const Sf2Chunk* find_info(const Sf2File& f, const char* id) {
    for (const auto& c : f.info) {
        if (std::memcmp(c.id.data(), id, 4) == 0) return &c;
    }
    return nullptr;
}

// src is held by reference and must outlive the builder. It needs its terminal records, because a
// range is read from one entry's index up to that of the entry after it.
struct Builder {
    const Sf2File& src;
    Sf2File out;
    std::map<std::size_t, std::uint16_t> instrument_map;  // source index -> new index
    // Filled by add_sample and read again by fix_links, which needs the source index of each
    // copied sample.
    std::map<std::size_t, std::uint16_t> sample_map;

    // Takes a source index and returns the new one. A sample used by several zones is copied once.
    std::uint16_t add_sample(std::size_t s) {
        if (auto it = sample_map.find(s); it != sample_map.end()) return it->second;
        const auto& h = src.sample_headers[s];
        auto index = static_cast<std::uint16_t>(out.sample_headers.size());
        sample_map[s] = index;
        Sf2SampleHeader n = h;
        // Header positions count from the start of the whole sample table, so all four move by the
        // same distance. If a sample at 10000..12000 lands at 3000, delta is -7000, its end
        // becomes 5000 and a loop start of 10500 becomes 3500. The sum is signed and 64 bits wide
        // because delta can be negative.
        auto delta = static_cast<std::int64_t>(out.samples.size()) - static_cast<std::int64_t>(h.start);
        n.start = static_cast<std::uint32_t>(h.start + delta);
        n.end = static_cast<std::uint32_t>(h.end + delta);
        // A loop point set before the sample's start could fall below zero after the move, for
        // example 0 - 7000; it is held at 0 so that it does not wrap to a huge position.
        n.loop_start = static_cast<std::uint32_t>(std::max<std::int64_t>(0, h.loop_start + delta));
        n.loop_end = static_cast<std::uint32_t>(std::max<std::int64_t>(0, h.loop_end + delta));
        out.samples.insert(out.samples.end(), src.samples.begin() + h.start, src.samples.begin() + h.end);
        out.samples.insert(out.samples.end(), kSampleGuard, 0);
        out.sample_headers.push_back(n);
        return index;
    }

    // Copies an instrument with its zones, or returns the index it already has. add_sample touches
    // only the sample tables, so calling it halfway through a zone does not disturb the indices
    // recorded here.
    std::uint16_t add_instrument(std::size_t i) {
        if (auto it = instrument_map.find(i); it != instrument_map.end()) return it->second;
        auto index = static_cast<std::uint16_t>(out.instruments.size());
        instrument_map[i] = index;
        Sf2Instrument inst = src.instruments[i];
        inst.bag_index = static_cast<std::uint16_t>(out.instrument_bags.size());
        out.instruments.push_back(inst);
        for (std::size_t b = src.instruments[i].bag_index; b < src.instruments[i + 1].bag_index; ++b) {
            // A zone stores where its generators and modulators begin, so it must be recorded
            // before they are appended.
            out.instrument_bags.push_back({static_cast<std::uint16_t>(out.instrument_generators.size()),
                                           static_cast<std::uint16_t>(out.instrument_modulators.size())});
            for (std::size_t k = src.instrument_bags[b].modulator_index; k < src.instrument_bags[b + 1].modulator_index; ++k) {
                out.instrument_modulators.push_back(src.instrument_modulators[k]);
            }
            for (std::size_t k = src.instrument_bags[b].generator_index; k < src.instrument_bags[b + 1].generator_index; ++k) {
                Sf2Generator gen = src.instrument_generators[k];
                // The sample reference is the one generator value that depends on table positions;
                // the others are copied unchanged.
                if (gen.kind == g::kSampleId) gen.amount = add_sample(gen.amount);
                out.instrument_generators.push_back(gen);
            }
        }
        return index;
    }

    // Each pick gets its own copy of the preset's zones, even when several picks name one source
    // preset. Guitar programs 0 to 2 all come from 0:27 and differ in their zone generators while
    // sharing instruments and samples.
    void add_preset(std::size_t p, const PresetPick& pick, std::uint16_t bank_number) {
        Sf2PresetHeader h = src.presets[p];
        h.program = pick.program;
        h.bank = bank_number;
        h.name = make_sf2_name(pick.name);
        h.bag_index = static_cast<std::uint16_t>(out.preset_bags.size());
        out.presets.push_back(h);
        for (std::size_t b = src.presets[p].bag_index; b < src.presets[p + 1].bag_index; ++b) {
            out.preset_bags.push_back({static_cast<std::uint16_t>(out.preset_generators.size()),
                                       static_cast<std::uint16_t>(out.preset_modulators.size())});
            for (std::size_t k = src.preset_bags[b].modulator_index; k < src.preset_bags[b + 1].modulator_index; ++k) {
                out.preset_modulators.push_back(src.preset_modulators[k]);
            }
            std::vector<Sf2Generator> gens(src.preset_generators.begin() + src.preset_bags[b].generator_index,
                                           src.preset_generators.begin() + src.preset_bags[b + 1].generator_index);
            // The instrument reference has to be the last generator of a preset zone. A zone
            // without it, such as a global zone, is copied as it is and gets no offsets.
            bool playable = !gens.empty() && gens.back().kind == g::kInstrument;
            if (playable) {
                gens.back().amount = add_instrument(gens.back().amount);
                // The variant's offsets go into every playable zone, before its instrument.
                for (const auto& off : pick.offsets) {
                    // An offset is added to a value the zone already has, so that the zone does
                    // not hold the same kind twice. Amounts are stored unsigned but read as signed
                    // here: -300 is kept as 65236.
                    auto it = std::find_if(gens.begin(), gens.end(), [&](const auto& x) { return x.kind == off.kind; });
                    if (it != gens.end()) {
                        it->amount = static_cast<std::uint16_t>(static_cast<std::int16_t>(it->amount) + off.amount);
                    } else {
                        // Inserting before the last element keeps the instrument at the end;
                        // generators that follow it are ignored in a SoundFont.
                        gens.insert(gens.end() - 1, Sf2Generator{off.kind, static_cast<std::uint16_t>(off.amount)});
                    }
                }
            }
            out.preset_generators.insert(out.preset_generators.end(), gens.begin(), gens.end());
        }
    }

    // Translates stereo links from source to new indices. It runs once, after all presets are
    // added: a partner may be copied later than the sample that names it, and a second run would
    // take new indices for source ones.
    void fix_links() {
        for (auto& h : out.sample_headers) {
            // The mask covers the right (2), left (4) and linked (8) types.
            if ((h.sample_type & 0x0E) == 0) continue;  // mono
            auto it = sample_map.find(h.sample_link);
            if (it == sample_map.end()) {
                h.sample_link = 0;
                h.sample_type = 1;  // its partner was left out: play it as mono
            } else {
                h.sample_link = it->second;
            }
        }
    }

    // Closes each table with the extra record that ends the last real entry's range. Every index
    // is taken before the matching terminal record is pushed, so it points at that record. Nothing
    // may be added afterwards.
    void terminate() {
        Sf2PresetHeader eop;
        eop.name = make_sf2_name("EOP");
        eop.bag_index = static_cast<std::uint16_t>(out.preset_bags.size());
        out.presets.push_back(eop);
        out.preset_bags.push_back({static_cast<std::uint16_t>(out.preset_generators.size()),
                                   static_cast<std::uint16_t>(out.preset_modulators.size())});
        out.preset_generators.push_back({});
        out.preset_modulators.push_back({});
        Sf2Instrument eoi;
        eoi.name = make_sf2_name("EOI");
        eoi.bag_index = static_cast<std::uint16_t>(out.instrument_bags.size());
        out.instruments.push_back(eoi);
        out.instrument_bags.push_back({static_cast<std::uint16_t>(out.instrument_generators.size()),
                                       static_cast<std::uint16_t>(out.instrument_modulators.size())});
        out.instrument_generators.push_back({});
        out.instrument_modulators.push_back({});
        Sf2SampleHeader eos{};
        eos.name = make_sf2_name("EOS");
        eos.original_pitch = 0;
        eos.sample_type = 0;
        out.sample_headers.push_back(eos);
    }
};

}  // namespace

std::vector<BankRecipe> player_bank_recipes() {
    // Pick variants differ slightly in brightness, tuning and level so that repeated notes do not
    // sound like one recording; lift variants are fret-noise takes in different registers.
    using O = GeneratorOffset;
    // The numbers are source bank, source program and new program: {0, 27, 1} turns source preset
    // 0:27 into program 1. Filter and fine-tune offsets are in cents, coarse tune in semitones, so
    // -1200 on the filter lowers it by an octave.
    BankRecipe guitar{"Guitar", 0, {
        {0, 27, 0, "Clean Pick A", {}},
        {0, 27, 1, "Clean Pick B", {O{g::kInitialFilterFc, -300}, O{g::kFineTune, 3}}},
        {0, 27, 2, "Clean Pick C", {O{g::kInitialFilterFc, -150}, O{g::kFineTune, -3}, O{g::kInitialAttenuation, 15}}},
        {0, 120, 3, "String Lift A", {}},
        {0, 120, 4, "String Lift B", {O{g::kCoarseTune, -2}, O{g::kInitialAttenuation, 20}}},
        {0, 120, 5, "String Lift C", {O{g::kCoarseTune, 3}, O{g::kInitialAttenuation, 30}}},
        {0, 120, 6, "String Lift D", {O{g::kInitialFilterFc, -1200}}},
        {0, 28, 7, "Muted Guitar", {}},
        {0, 26, 8, "Jazz Guitar", {}},
        {0, 25, 9, "Steel Guitar", {}},
        {0, 24, 10, "Nylon Guitar", {}},
        {0, 29, 11, "Overdrive Guitar", {}},
    }};
    BankRecipe bass{"Bass", 0, {
        {0, 33, 0, "Finger Bass A", {}},
        {0, 33, 1, "Finger Bass B", {O{g::kInitialFilterFc, -200}, O{g::kFineTune, 3}}},
        {0, 33, 2, "Finger Bass C", {O{g::kFineTune, -3}, O{g::kInitialAttenuation, 10}}},
    }};
    BankRecipe drums{"Drums", 128, {
        {128, 0, 0, "Kit A", {}},
        {128, 0, 1, "Kit B", {O{g::kFineTune, 8}}},
        {128, 0, 2, "Kit C", {O{g::kFineTune, -8}, O{g::kInitialFilterFc, -200}}},
        {128, 0, 3, "Kit D", {O{g::kFineTune, 4}, O{g::kInitialAttenuation, 10}}},
    }};
    // The part levels are fixed (bass 6.5, drums 6.0, guitar 1.8), so the banks are quietened.
    const auto attenuate = [](BankRecipe& recipe, std::int16_t centibels) {
        // Appended as a separate offset even if the pick already has one of this kind; add_preset
        // sums them. Clean Pick C has 15 and gets 40, which adds 55 to each playable zone.
        for (auto& pick : recipe.picks) pick.offsets.push_back(O{g::kInitialAttenuation, centibels});
    };
    attenuate(guitar, kGuitarBankAttenuation);
    attenuate(bass, kBassBankAttenuation);
    attenuate(drums, kDrumBankAttenuation);
    return {guitar, bass, drums};
}

std::expected<Sf2File, SubsetError> subset_soundfont(const Sf2File& source, const BankRecipe& recipe) {
    Builder b{source, {}, {}, {}};
    if (const auto* ifil = find_info(source, "ifil")) b.out.info.push_back(*ifil);
    b.out.info.push_back(text_chunk("isng", "EMU8000"));
    b.out.info.push_back(text_chunk("INAM", "Tessaly " + recipe.name));
    if (const auto* icop = find_info(source, "ICOP")) b.out.info.push_back(*icop);
    b.out.info.push_back(text_chunk("ICMT", "Presets chosen and renumbered from Fluid R3 GM (MIT licence)"));
    b.out.info.push_back(text_chunk("ISFT", "Tessaly soundfont-packer"));
    for (const auto& pick : recipe.picks) {
        // The table's size stands for "not found", as no real preset can have that index.
        std::size_t found = source.presets.size();
        // The terminal record is left out, since its bank and program could match a pick. Writing
        // p + 1 on the left also keeps an empty table from wrapping below zero. The first match
        // wins.
        for (std::size_t p = 0; p + 1 < source.presets.size(); ++p) {
            if (source.presets[p].bank == pick.source_bank && source.presets[p].program == pick.source_program) {
                found = p;
                break;
            }
        }
        if (found == source.presets.size()) {
            // One missing preset fails the whole recipe; what was built so far is dropped with the
            // builder.
            return std::unexpected(SubsetError{
                SubsetErrorKind::MissingSourcePreset,
                fmt::format("the source has no preset {}:{} for {} program {}", pick.source_bank,
                            pick.source_program, recipe.name, pick.program)});
        }
        b.add_preset(found, pick, recipe.bank_number);
    }
    b.fix_links();
    b.terminate();
    return std::move(b.out);
}

}  // namespace tools
