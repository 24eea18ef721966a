/*
 * Turns a parsed SoundFont file into a bank that can be searched by preset number and walked zone
 * by zone. load_soundfont_bank checks the raw bytes, has parse_sf2 decode them and hands the
 * result to SoundFontBank::build, which decodes instruments and presets into zones and moves the
 * modulators and samples over. Zones hold index ranges into the bank's modulator lists, not
 * copies. Two kinds of sorted index table are built once, for presets by number and for modulators
 * by identity, so that lookups leave the file order untouched. The decoding follows indices
 * without testing them and relies on the checks parse_sf2 has made.
 */
#include "synth/soundfont_bank.hpp"

#include <algorithm>
#include <cstring>

#include "support/little_endian.hpp"

namespace synth {
namespace {

constexpr std::size_t kMaxBankBytes = 67108864;  // 64 MiB

// The inputs of one zone: a view of its generators and the half-open range [modulator_begin,
// modulator_end) in the modulator list. The view is needed only while the zone is decoded.
struct ZoneSource {
    std::span<const Sf2Generator> generators;
    std::uint32_t modulator_begin;
    std::uint32_t modulator_end;
};

// Decodes one zone. Generators after the terminal one (instrument or sample) are ignored, as are
// unknown kinds.
SoundFontZone decode_zone(const ZoneSource& src, std::uint16_t terminal_kind) {
    SoundFontZone z;
    z.modulator_begin = src.modulator_begin;
    z.modulator_end = src.modulator_end;
    for (const auto& g : src.generators) {
        if (g.kind == terminal_kind) {
            z.target = g.amount;
            break;
        }
        if (g.kind == sf2_gen::kKeyRange) {
            // A range packs its low bound in the low byte and its high bound in the high byte:
            // 0x7F3C means 60 to 127.
            z.key_low = static_cast<std::uint8_t>(g.amount & 0xFF);
            z.key_high = static_cast<std::uint8_t>(g.amount >> 8);
        } else if (g.kind == sf2_gen::kVelRange) {
            z.velocity_low = static_cast<std::uint8_t>(g.amount & 0xFF);
            z.velocity_high = static_cast<std::uint8_t>(g.amount >> 8);
        } else if (g.kind < sf2_gen::kCount) {
            z.generators[g.kind] = static_cast<std::int16_t>(g.amount);
            // Records that the zone set this generator, which the value alone cannot show when it
            // is 0. Kind 5 sets bit 5, mask 0x20. The mask has 64 bits, so kCount must not exceed
            // 64. If a kind occurs twice, the later value replaces the earlier one.
            z.set_mask |= std::uint64_t{1} << g.kind;
        }
    }
    return z;
}

// Splits the bag slice [first, last) of a preset or instrument into its global zone (a first zone
// without a terminal generator) and its playable zones; other zones without one are skipped.
template <typename Out>
void decode_zones(const std::vector<Sf2Bag>& bags, const std::vector<Sf2Generator>& gens,
                  std::size_t first, std::size_t last, std::uint16_t terminal_kind,
                  SoundFontZone& global, Out& zones) {
    for (std::size_t b = first; b < last; ++b) {
        std::size_t g0 = bags[b].generator_index;
        // A zone ends where the next bag begins. Reading b + 1 stays in range because last is
        // itself a checked bag index: for first 2 and last 5, zones 2 to 4 are decoded and bag 5
        // only supplies the end.
        std::size_t g1 = bags[b + 1].generator_index;
        ZoneSource src{std::span(gens).subspan(g0, g1 - g0), bags[b].modulator_index,
                       bags[b + 1].modulator_index};
        SoundFontZone z = decode_zone(src, terminal_kind);
        if (z.target >= 0) {
            zones.push_back(z);
        } else if (b == first) {
            global = z;
        }
    }
}

// The bounds of a zone's modulators: the last record of each list is the terminal one and never
// belongs to a zone.
std::pair<std::size_t, std::size_t> modulator_slice(const SoundFontZone& z, std::size_t list_size) {
    std::size_t end = std::min<std::size_t>(z.modulator_end, list_size > 0 ? list_size - 1 : 0);
    std::size_t begin = std::min<std::size_t>(z.modulator_begin, end);
    return {begin, end};
}

// Orders each zone's slice of `order` (initially the identity permutation) by modulator identity.
// Zone slices never overlap: the reader refuses bag indices that decrease.
void order_by_identity(const std::vector<Sf2Modulator>& list, const SoundFontZone& z,
                       std::vector<std::uint32_t>& order) {
    auto [begin, end] = modulator_slice(z, list.size());
    // Sorts only the positions of this zone. The sort is stable and the slice starts in ascending
    // order, so modulators with equal identity keep their file order.
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(begin), order.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](std::uint32_t a, std::uint32_t b) {
                         return modulator_identity(list[a]) < modulator_identity(list[b]);
                     });
}

template <typename Owner>
std::vector<std::uint32_t> build_modulator_order(const std::vector<Sf2Modulator>& list,
                                                 const std::vector<Owner>& owners) {
    // Has one entry per modulator, terminal record included, so the slice computed for the list
    // also fits this table.
    std::vector<std::uint32_t> order(list.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    for (const auto& owner : owners) {
        order_by_identity(list, owner.global, order);
        for (const auto& z : owner.zones) order_by_identity(list, z, order);
    }
    return order;
}

}  // namespace

// Expects a file that passed parse_sf2: every list has its terminal record and all indices are in
// range. Takes the file by value so that the large vectors can be moved out of it.
std::expected<SoundFontBank, Sf2Error> SoundFontBank::build(Sf2File f) {
    SoundFontBank bank;
    // The terminal record becomes no instrument; it only supplies the end of the last one's bag
    // range through i + 1.
    for (std::size_t i = 0; i + 1 < f.instruments.size(); ++i) {
        SoundFontInstrument inst;
        inst.name = sf2_name_text(f.instruments[i].name);
        decode_zones(f.instrument_bags, f.instrument_generators, f.instruments[i].bag_index,
                     f.instruments[i + 1].bag_index, sf2_gen::kSampleId, inst.global, inst.zones);
        bank.instruments_.push_back(std::move(inst));
    }
    for (std::size_t i = 0; i + 1 < f.presets.size(); ++i) {
        SoundFontPreset p;
        p.name = sf2_name_text(f.presets[i].name);
        p.bank = f.presets[i].bank;
        p.program = f.presets[i].program;
        decode_zones(f.preset_bags, f.preset_generators, f.presets[i].bag_index,
                     f.presets[i + 1].bag_index, sf2_gen::kInstrument, p.global, p.zones);
        bank.presets_.push_back(std::move(p));
    }
    bank.preset_order_.resize(bank.presets_.size());
    for (std::uint32_t i = 0; i < bank.preset_order_.size(); ++i) bank.preset_order_[i] = i;
    // Stable, so the first of two presets with the same number wins, as in the file.
    std::stable_sort(bank.preset_order_.begin(), bank.preset_order_.end(),
                     [&](std::uint32_t a, std::uint32_t b) {
                         const auto& pa = bank.presets_[a];
                         const auto& pb = bank.presets_[b];
                         // Compares bank first, then program: (0, 5) comes before (0, 40), which
                         // comes before (128, 0). find_preset must use the same order.
                         return std::pair(pa.bank, pa.program) < std::pair(pb.bank, pb.program);
                     });
    // Drops the terminal header. The others keep their positions, so a zone's target still indexes
    // the right sample.
    bank.sample_headers_.assign(f.sample_headers.begin(), f.sample_headers.end() - 1);
    bank.preset_modulators_ = std::move(f.preset_modulators);
    bank.instrument_modulators_ = std::move(f.instrument_modulators);
    bank.samples_ = std::move(f.samples);
    // Must follow the moves above, as it reads the lists from the bank. The presets and
    // instruments must be decoded by then too, for their zones.
    bank.preset_modulator_order_ = build_modulator_order(bank.preset_modulators_, bank.presets_);
    bank.instrument_modulator_order_ = build_modulator_order(bank.instrument_modulators_, bank.instruments_);
    return bank;
}

// Binary search over preset_order_. Returns the preset's position in file order, not its rank in
// the sorted table, or -1 when there is none.
int SoundFontBank::find_preset(std::uint16_t bank, std::uint16_t program) const {
    auto key = std::pair(bank, program);
    auto it = std::lower_bound(preset_order_.begin(), preset_order_.end(), key,
                               [&](std::uint32_t idx, const std::pair<std::uint16_t, std::uint16_t>& k) {
                                   const auto& p = presets_[idx];
                                   return std::pair(p.bank, p.program) < k;
                               });
    if (it == preset_order_.end()) return -1;
    const auto& p = presets_[*it];
    // lower_bound stops at the first preset not below the key, which may be a different one: with
    // (0, 0) and (0, 5) present, a search for (0, 3) lands on (0, 5) and must give -1.
    return (p.bank == bank && p.program == program) ? static_cast<int>(*it) : -1;
}

// The flag must match where the zone came from, since the zone's range means something only in its
// own list. The span, in file order, views the bank's memory and must not outlive it.
std::span<const Sf2Modulator> SoundFontBank::zone_modulators(const SoundFontZone& zone, bool preset) const {
    const auto& list = preset ? preset_modulators_ : instrument_modulators_;
    auto [begin, end] = modulator_slice(zone, list.size());
    return std::span(list).subspan(begin, end - begin);
}

// Yields positions in the whole modulator list, not within the span from zone_modulators. For a
// zone covering 4..7, an entry of 6 is the third element of that span.
std::span<const std::uint32_t> SoundFontBank::zone_modulators_by_identity(const SoundFontZone& zone,
                                                                          bool preset) const {
    const auto& order = preset ? preset_modulator_order_ : instrument_modulator_order_;
    auto [begin, end] = modulator_slice(zone, order.size());
    return std::span(order).subspan(begin, end - begin);
}

bool SoundFontBank::has_preset(std::uint16_t bank, std::uint16_t program) const {
    return find_preset(bank, program) >= 0;
}

std::expected<std::shared_ptr<const SoundFontBank>, SynthError> load_soundfont_bank(
    std::span<const std::uint8_t> bytes) {
    // Comes first because the checks below read the first 12 bytes.
    if (bytes.size() < 12 || bytes.size() > kMaxBankBytes) {
        return std::unexpected(
            SynthError::invalid_input("SoundFont bank must contain 12 bytes to 64 MiB"));
    }
    if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "sfbk", 4) != 0) {
        return std::unexpected(
            SynthError::invalid_input("SoundFont bank must be an uncompressed SF2 RIFF bank"));
    }
    // Held in 64 bits so that adding 8 cannot wrap for sizes near the 32-bit limit.
    const std::uint64_t riff_size = support::read_le_u32(bytes, 4);
    // Stricter than parse_sf2, which tolerates trailing bytes: a 1000-byte asset must state
    // exactly 992.
    if (riff_size + 8 != bytes.size()) {
        return std::unexpected(
            SynthError::invalid_input("SoundFont RIFF size does not match the supplied asset"));
    }
    auto file = parse_sf2(bytes);
    if (!file) return std::unexpected(SynthError::decode_error("SoundFont: " + file.error().message));
    auto bank = SoundFontBank::build(std::move(*file));
    if (!bank) return std::unexpected(SynthError::decode_error("SoundFont: " + bank.error().message));
    // A file whose lists hold nothing but terminal records passes parse_sf2, so it has to be
    // turned away here.
    if (bank->preset_count() == 0 || bank->sample_count() == 0) {
        return std::unexpected(
            SynthError::invalid_input("SoundFont bank has no playable presets or samples"));
    }
    return std::make_shared<const SoundFontBank>(std::move(*bank));
}

}  // namespace synth
