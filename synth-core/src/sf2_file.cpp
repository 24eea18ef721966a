// Reader and writer of the SoundFont 2 RIFF form. All multi-byte values are little-endian.
#include "synth/sf2_file.hpp"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

#include "support/format.hpp"
#include "support/little_endian.hpp"

namespace synth {
namespace {

// Builds the error half of std::expected. The format string is checked against the argument types
// at compile time, and the result converts to any std::expected that has Sf2Error as its error
// type.
template <typename... Args>
std::unexpected<Sf2Error> fail(Sf2ErrorKind kind, fmt::format_string<Args...> text, Args&&... args) {
    return std::unexpected(Sf2Error{kind, fmt::format(text, std::forward<Args>(args)...)});
}

// Reads fields one after another, each call moving pos past what it read. It does no bounds check
// of its own, so callers must prove beforehand that enough bytes remain: split_chunks checks for
// an 8-byte header, and read_records checks that the data is a whole number of records.
struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
    std::uint8_t u8() { return bytes[pos++]; }
    std::uint16_t u16() {
        const std::uint16_t v = support::read_le_u16(bytes, pos);
        pos += 2;
        return v;
    }
    std::uint32_t u32() {
        const std::uint32_t v = support::read_le_u32(bytes, pos);
        pos += 4;
        return v;
    }
    // Copies the fixed-size name field whole, including whatever follows a terminator, so
    // write_sf2 can put the same bytes back.
    Sf2Name name() {
        Sf2Name n{};
        std::memcpy(n.data(), bytes.data() + pos, n.size());
        pos += n.size();
        return n;
    }
};

// A chunk as a view: data points into the buffer given to parse_sf2 and is valid only as long as
// that buffer. Whatever must outlive parsing is copied into Sf2File.
struct RawChunk {
    std::array<char, 4> id{};
    std::span<const std::uint8_t> data;
};

// Makes a chunk id fit for an error message by replacing bytes outside printable ASCII with '?',
// since the id comes straight from the file.
std::string id_text(const std::array<char, 4>& id) {
    std::string s;
    for (char c : id) s += (c >= 32 && c < 127) ? c : '?';
    return s;
}

// Compares exactly four bytes and ignores any terminator, so text must be at least four characters
// long.
bool id_is(const std::array<char, 4>& id, const char* text) {
    return std::memcmp(id.data(), text, 4) == 0;
}

// Splits a chunk payload into its sub-chunks; odd-sized chunks are followed by a pad byte.
std::expected<std::vector<RawChunk>, Sf2Error> split_chunks(std::span<const std::uint8_t> body,
                                                               std::string_view where) {
    std::vector<RawChunk> out;
    std::size_t pos = 0;
    while (pos < body.size()) {
        // pos is below body.size() here, so the subtraction cannot wrap. Fewer than 8 bytes cannot
        // hold an id and a size.
        if (body.size() - pos < 8) {
            return fail(Sf2ErrorKind::TruncatedChunk, "truncated chunk header in {}", where);
        }
        RawChunk c;
        std::memcpy(c.id.data(), body.data() + pos, 4);
        Cursor cur{body, pos + 4};
        std::uint32_t size = cur.u32();
        pos += 8;
        // Compared against the remaining length rather than as pos + size, so a huge claimed size
        // cannot overflow the sum.
        if (size > body.size() - pos) {
            return fail(Sf2ErrorKind::TruncatedChunk, "chunk \"{}\" in {} claims {} bytes but only {} remain",
                        id_text(c.id), where, size, body.size() - pos);
        }
        c.data = body.subspan(pos, size);
        out.push_back(c);
        pos += size;
        // The pad byte is not counted in size. A 5-byte chunk at offset 0 has its data at 8..12,
        // which leaves pos at 13, and the next header starts at 14. A missing pad after the last
        // chunk is accepted.
        if (size % 2 == 1 && pos < body.size()) ++pos;
    }
    return out;
}

// Finds the first chunk with the given id and decodes it as consecutive fixed-size records. read
// must consume exactly record_size bytes per call, otherwise each later record is decoded from the
// wrong offset. On success the vector holds at least one record, the terminal one, which
// check_references and SoundFontBank::build rely on when they subtract one from a list's size.
template <typename T, typename Read>
std::expected<std::vector<T>, Sf2Error> read_records(const std::vector<RawChunk>& chunks,
                                                        const char* id, std::size_t record_size,
                                                        Read read) {
    const RawChunk* found = nullptr;
    for (const auto& c : chunks) {
        if (id_is(c.id, id)) {
            found = &c;
            break;
        }
    }
    if (found == nullptr) return fail(Sf2ErrorKind::MissingChunk, "missing \"{}\" chunk", id);
    // With 4-byte records, 12 bytes give 3 records, while 10 bytes leave 2 over and are refused.
    if (found->data.size() % record_size != 0) {
        return fail(Sf2ErrorKind::BadChunkSize, "\"{}\" chunk size {} is not a multiple of {}", id,
                    found->data.size(), record_size);
    }
    std::size_t count = found->data.size() / record_size;
    if (count == 0) return fail(Sf2ErrorKind::BadChunkSize, "\"{}\" chunk has no terminal record", id);
    std::vector<T> out;
    out.reserve(count);
    // One cursor is shared by all the read calls, so each record starts where the previous one
    // stopped.
    Cursor cur{found->data};
    for (std::size_t i = 0; i < count; ++i) out.push_back(read(cur));
    return out;
}

Sf2Bag read_bag(Cursor& c) {
    Sf2Bag b;
    b.generator_index = c.u16();
    b.modulator_index = c.u16();
    return b;
}

Sf2Modulator read_mod(Cursor& c) {
    Sf2Modulator m;
    m.source = c.u16();
    m.destination = c.u16();
    // The amount is signed: stored 0xFFFF becomes -1. write_sf2 casts it back to the same bits.
    m.amount = static_cast<std::int16_t>(c.u16());
    m.amount_source = c.u16();
    m.transform = c.u16();
    return m;
}

// The amount stays a raw 16-bit value because its meaning depends on kind: an index, a pair of
// range bytes or a signed number. decode_zone makes that choice later.
Sf2Generator read_gen(Cursor& c) {
    Sf2Generator g;
    g.kind = c.u16();
    g.amount = c.u16();
    return g;
}

// Indices into the next list must not decrease, and the last one (the terminal record's) must
// point inside that list, so every zone's slice [index[i], index[i+1]) is valid.
template <typename T, typename Get>
std::expected<void, Sf2Error> check_indices(const std::vector<T>& records, Get get,
                                               std::size_t target_size, const char* what) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::size_t idx = get(records[i]);
        // Strictly below target_size, since even the terminal record's index is used to read an
        // element of the next list, namely that list's own terminal record or one before it.
        if (idx >= target_size) {
            return fail(Sf2ErrorKind::BrokenReference, "{} {} points past the end ({} of {})", what, i,
                        idx, target_size);
        }
        // Equal neighbours are allowed and mean an empty slice: 0, 2, 2, 5 passes, whereas 0, 3, 2
        // fails at record 2. The first record has no predecessor to compare with.
        if (i > 0 && idx < get(records[i - 1])) {
            return fail(Sf2ErrorKind::BrokenReference, "{} {} goes backwards", what, i);
        }
    }
    return {};
}

// Checks every cross-list index that later code follows without a test of its own. All lists must
// already be filled and non-empty, because the counts below are taken as size() - 1. The first
// broken reference ends the check.
std::expected<void, Sf2Error> check_references(const Sf2File& f) {
    auto r = check_indices(f.presets, [](const auto& p) { return p.bag_index; },
                           f.preset_bags.size(), "preset header bag index");
    if (!r) return r;
    r = check_indices(f.preset_bags, [](const auto& b) { return b.generator_index; },
                      f.preset_generators.size(), "preset bag generator index");
    if (!r) return r;
    r = check_indices(f.preset_bags, [](const auto& b) { return b.modulator_index; },
                      f.preset_modulators.size(), "preset bag modulator index");
    if (!r) return r;
    r = check_indices(f.instruments, [](const auto& p) { return p.bag_index; },
                      f.instrument_bags.size(), "instrument bag index");
    if (!r) return r;
    r = check_indices(f.instrument_bags, [](const auto& b) { return b.generator_index; },
                      f.instrument_generators.size(), "instrument bag generator index");
    if (!r) return r;
    r = check_indices(f.instrument_bags, [](const auto& b) { return b.modulator_index; },
                      f.instrument_modulators.size(), "instrument bag modulator index");
    if (!r) return r;
    // The terminal record is not a real instrument. With 3 records there are 2 instruments, so an
    // amount of 2 is refused although a record exists at that position.
    std::size_t instrument_count = f.instruments.size() - 1;
    // Stops before the terminal generator, whose contents are not interpreted.
    for (std::size_t i = 0; i + 1 < f.preset_generators.size(); ++i) {
        const auto& g = f.preset_generators[i];
        if (g.kind == sf2_gen::kInstrument && g.amount >= instrument_count) {
            return fail(Sf2ErrorKind::BrokenReference, "preset generator {} refers to instrument {} of {}",
                        i, g.amount, instrument_count);
        }
    }
    // The same rule as for instruments: the terminal sample header is not a valid target.
    std::size_t sample_count = f.sample_headers.size() - 1;
    for (std::size_t i = 0; i + 1 < f.instrument_generators.size(); ++i) {
        const auto& g = f.instrument_generators[i];
        if (g.kind == sf2_gen::kSampleId && g.amount >= sample_count) {
            return fail(Sf2ErrorKind::BrokenReference, "instrument generator {} refers to sample {} of {}",
                        i, g.amount, sample_count);
        }
    }
    for (std::size_t i = 0; i < sample_count; ++i) {
        const auto& s = f.sample_headers[i];
        if ((s.sample_type & 0x8000) != 0) continue;  // ROM samples carry no data here
        // end is exclusive, so it may equal the number of samples, and start equal to end is an
        // empty sample that passes.
        if (s.start > s.end || s.end > f.samples.size()) {
            return fail(Sf2ErrorKind::BrokenReference,
                        "sample header {} ({}) spans {}..{} outside the {} samples of the bank", i,
                        support::debug_string(sf2_name_text(s.name)), s.start, s.end, f.samples.size());
        }
    }
    return {};
}

// Returns the first LIST chunk whose payload begins with the given type, or null. The pointer
// refers to an element of chunks, so that vector must stay unchanged while the pointer is in use.
const RawChunk* find_list(const std::vector<RawChunk>& chunks, const char* type) {
    for (const auto& c : chunks) {
        // The size test comes before the comparison and also guarantees the four bytes that
        // parse_sf2 skips with subspan(4).
        if (id_is(c.id, "LIST") && c.data.size() >= 4 && std::memcmp(c.data.data(), type, 4) == 0) {
            return &c;
        }
    }
    return nullptr;
}

}  // namespace

// Cuts text to one byte less than the field. The array starts zero-filled, so the result always
// ends in a terminator: a 20-byte field keeps at most 19 characters.
Sf2Name make_sf2_name(std::string_view text) {
    Sf2Name n{};
    std::memcpy(n.data(), text.data(), std::min(text.size(), n.size() - 1));
    return n;
}

// Stops at the first zero byte or at the end of the field, because a name read from a file may
// fill the whole field without a terminator.
std::string sf2_name_text(const Sf2Name& name) {
    std::size_t len = 0;
    while (len < name.size() && name[len] != '\0') ++len;
    return std::string(name.data(), len);
}

// Works from the outside in: RIFF header, top-level lists, the sub-chunks of each list, then the
// records, and last the references between them. Chunks are found by id, so their order in the
// file does not matter. The first failure is returned and no partial file is handed out.
std::expected<Sf2File, Sf2Error> parse_sf2(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12) return fail(Sf2ErrorKind::NotSoundFont, "file is shorter than a RIFF header");
    if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "sfbk", 4) != 0) {
        return fail(Sf2ErrorKind::NotSoundFont, "not a RIFF sfbk file");
    }
    const std::uint32_t riff_size = support::read_le_u32(bytes, 4);
    // The RIFF size counts from byte 8, so it includes the 4 bytes of "sfbk". A 100-byte file
    // allows at most 92; a smaller value is accepted and the bytes past it are ignored.
    if (riff_size < 4 || riff_size > bytes.size() - 8) {
        return fail(Sf2ErrorKind::NotSoundFont, "RIFF size {} does not fit the {} bytes of the file",
                    riff_size, bytes.size());
    }
    // Skips the 12-byte header and drops the 4 bytes of "sfbk" from the length: a RIFF size of 92
    // leaves 88 bytes, from 12 to 100.
    auto top = split_chunks(bytes.subspan(12, riff_size - 4), "the RIFF form");
    if (!top) return std::unexpected(top.error());

    const RawChunk* info = find_list(*top, "INFO");
    const RawChunk* sdta = find_list(*top, "sdta");
    const RawChunk* pdta = find_list(*top, "pdta");
    if (info == nullptr) return fail(Sf2ErrorKind::MissingChunk, "missing INFO list");
    if (sdta == nullptr) return fail(Sf2ErrorKind::MissingChunk, "missing sdta list");
    if (pdta == nullptr) return fail(Sf2ErrorKind::MissingChunk, "missing pdta list");

    Sf2File f;
    auto info_chunks = split_chunks(info->data.subspan(4), "the INFO list");
    if (!info_chunks) return std::unexpected(info_chunks.error());
    // Each INFO chunk is kept as raw bytes in file order, whatever its id, so write_sf2 can write
    // it back unchanged.
    for (const auto& c : *info_chunks) {
        f.info.push_back(Sf2Chunk{c.id, std::vector<std::uint8_t>(c.data.begin(), c.data.end())});
    }

    auto sample_chunks = split_chunks(sdta->data.subspan(4), "the sdta list");
    if (!sample_chunks) return std::unexpected(sample_chunks.error());
    for (const auto& c : *sample_chunks) {
        if (id_is(c.id, "smpl")) {
            if (c.data.size() % 2 != 0) return fail(Sf2ErrorKind::BadChunkSize, "\"smpl\" chunk has an odd size");
            f.samples.resize(c.data.size() / 2);
            for (std::size_t i = 0; i < f.samples.size(); ++i) {
                // Joins two bytes and reinterprets them as signed: 00 80 becomes 0x8000, which is
                // -32768.
                f.samples[i] = static_cast<std::int16_t>(support::read_le_u16(c.data, 2 * i));
            }
        } else if (id_is(c.id, "sm24")) {
            // Kept as raw bytes and not merged into the 16-bit samples. Sub-chunks with other ids
            // are dropped.
            f.sm24.assign(c.data.begin(), c.data.end());
        }
    }

    auto hydra = split_chunks(pdta->data.subspan(4), "the pdta list");
    if (!hydra) return std::unexpected(hydra.error());
    // The fields must be read in file order and add up to the record size: 20 for the name, three
    // 2-byte and three 4-byte fields make 38.
    auto presets = read_records<Sf2PresetHeader>(*hydra, "phdr", 38, [](Cursor& c) {
        Sf2PresetHeader p;
        p.name = c.name();
        p.program = c.u16();
        p.bank = c.u16();
        p.bag_index = c.u16();
        p.library = c.u32();
        p.genre = c.u32();
        p.morphology = c.u32();
        return p;
    });
    if (!presets) return std::unexpected(presets.error());
    auto pbag = read_records<Sf2Bag>(*hydra, "pbag", 4, read_bag);
    if (!pbag) return std::unexpected(pbag.error());
    auto pmod = read_records<Sf2Modulator>(*hydra, "pmod", 10, read_mod);
    if (!pmod) return std::unexpected(pmod.error());
    auto pgen = read_records<Sf2Generator>(*hydra, "pgen", 4, read_gen);
    if (!pgen) return std::unexpected(pgen.error());
    // A 20-byte name and a 2-byte index make the 22 bytes of a record.
    auto inst = read_records<Sf2Instrument>(*hydra, "inst", 22, [](Cursor& c) {
        Sf2Instrument i;
        i.name = c.name();
        i.bag_index = c.u16();
        return i;
    });
    if (!inst) return std::unexpected(inst.error());
    auto ibag = read_records<Sf2Bag>(*hydra, "ibag", 4, read_bag);
    if (!ibag) return std::unexpected(ibag.error());
    auto imod = read_records<Sf2Modulator>(*hydra, "imod", 10, read_mod);
    if (!imod) return std::unexpected(imod.error());
    auto igen = read_records<Sf2Generator>(*hydra, "igen", 4, read_gen);
    if (!igen) return std::unexpected(igen.error());
    // 20 bytes of name, five 4-byte fields, two single bytes and two 2-byte fields make 46.
    auto shdr = read_records<Sf2SampleHeader>(*hydra, "shdr", 46, [](Cursor& c) {
        Sf2SampleHeader s;
        s.name = c.name();
        s.start = c.u32();
        s.end = c.u32();
        s.loop_start = c.u32();
        s.loop_end = c.u32();
        s.sample_rate = c.u32();
        s.original_pitch = c.u8();
        // Signed byte: 0xFB is read as -5.
        s.pitch_correction = static_cast<std::int8_t>(c.u8());
        s.sample_link = c.u16();
        s.sample_type = c.u16();
        return s;
    });
    if (!shdr) return std::unexpected(shdr.error());

    // The terminal records move along with the rest. They give the end of the last slice in each
    // list, and write_sf2 needs them in place because it adds none itself.
    f.presets = std::move(*presets);
    f.preset_bags = std::move(*pbag);
    f.preset_modulators = std::move(*pmod);
    f.preset_generators = std::move(*pgen);
    f.instruments = std::move(*inst);
    f.instrument_bags = std::move(*ibag);
    f.instrument_modulators = std::move(*imod);
    f.instrument_generators = std::move(*igen);
    f.sample_headers = std::move(*shdr);
    // Must come after all the lists are in place, since each check compares one list with the size
    // of another.
    if (auto r = check_references(f); !r) return std::unexpected(r.error());
    return f;
}

namespace {

// Appends little-endian fields to a growing buffer. Chunks nest: each begin_chunk needs an
// end_chunk with the value it returned, inner chunks closed before outer ones. Positions are kept
// as offsets, which stay right when the vector reallocates.
struct Writer {
    std::vector<std::uint8_t> out;
    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v) { support::append_le_u16(out, v); }
    void u32(std::uint32_t v) { support::append_le_u32(out, v); }
    // Copies four bytes, so text must hold at least four characters.
    void id(const char* text) { out.insert(out.end(), text, text + 4); }
    void name(const Sf2Name& n) { out.insert(out.end(), n.begin(), n.end()); }
    // Starts a chunk and returns where its size goes; end_chunk fills it and pads to even.
    std::size_t begin_chunk(const char* chunk_id) {
        id(chunk_id);
        u32(0);
        return out.size();
    }
    void end_chunk(std::size_t body_start) {
        const auto size = static_cast<std::uint32_t>(out.size() - body_start);
        // The size field is the four bytes just before the body, left as zero by begin_chunk.
        support::write_le_u32(out, body_start - 4, size);
        // The pad comes after the size has been taken, so the chunk's own size leaves it out while
        // the enclosing chunk counts it: a 5-byte body stores size 5 but takes 14 bytes in its
        // parent.
        if (size % 2 == 1) out.push_back(0);
    }
};

// Predicts the INFO list's body as write_sf2 lays it out: 4 bytes of type, then header, data and
// pad for each chunk. A single 5-byte chunk gives 4 + 8 + 5 + 1 = 18. Any change to how INFO is
// written must be made here too.
std::size_t info_list_size(const Sf2File& f) {
    std::size_t size = 4;
    for (const auto& c : f.info) size += 8 + c.data.size() + c.data.size() % 2;
    return size;
}

}  // namespace

// Byte offset of the first sample in the output of write_sf2, not in an arbitrary file, where
// chunks may be ordered differently. With an INFO body of 18 bytes it is 12 + 8 + 18 + 12 + 8 =
// 58.
std::size_t sf2_sample_data_offset(const Sf2File& file) {
    // RIFF header, INFO list, then "LIST" size "sdta" "smpl" size.
    return 12 + 8 + info_list_size(file) + 12 + 8;
}

// Writes INFO, sdta and pdta in that order, which sf2_sample_data_offset depends on. The lists are
// written as they stand, with no check of references, so each must already end in its terminal
// record.
std::vector<std::uint8_t> write_sf2(const Sf2File& f) {
    Writer w;
    // The last term is headroom for the record lists. If they need more, the vector just grows.
    w.out.reserve(sf2_sample_data_offset(f) + f.samples.size() * 2 + f.sm24.size() + 65536);
    std::size_t riff = w.begin_chunk("RIFF");
    w.id("sfbk");

    std::size_t info = w.begin_chunk("LIST");
    w.id("INFO");
    for (const auto& c : f.info) {
        w.out.insert(w.out.end(), c.id.begin(), c.id.end());
        w.u32(static_cast<std::uint32_t>(c.data.size()));
        w.out.insert(w.out.end(), c.data.begin(), c.data.end());
        // This chunk is written without end_chunk, so the pad has to be added here.
        if (c.data.size() % 2 == 1) w.u8(0);
    }
    w.end_chunk(info);

    std::size_t sdta = w.begin_chunk("LIST");
    w.id("sdta");
    std::size_t smpl = w.begin_chunk("smpl");
    for (std::int16_t s : f.samples) w.u16(static_cast<std::uint16_t>(s));
    w.end_chunk(smpl);
    // Left out when empty; parse_sf2 gives an empty sm24 for a missing chunk, so the result reads
    // back the same.
    if (!f.sm24.empty()) {
        std::size_t sm24 = w.begin_chunk("sm24");
        w.out.insert(w.out.end(), f.sm24.begin(), f.sm24.end());
        w.end_chunk(sm24);
    }
    w.end_chunk(sdta);

    std::size_t pdta = w.begin_chunk("LIST");
    w.id("pdta");
    // Reused for the phdr, inst and shdr chunks in turn; each is closed before the next begins.
    std::size_t c = w.begin_chunk("phdr");
    for (const auto& p : f.presets) {
        w.name(p.name);
        w.u16(p.program);
        w.u16(p.bank);
        w.u16(p.bag_index);
        w.u32(p.library);
        w.u32(p.genre);
        w.u32(p.morphology);
    }
    w.end_chunk(c);
    // The three helpers mirror read_bag, read_mod and read_gen. Field order and widths must stay
    // the same on both sides.
    auto bags = [&](const char* id, const std::vector<Sf2Bag>& list) {
        std::size_t b = w.begin_chunk(id);
        for (const auto& x : list) {
            w.u16(x.generator_index);
            w.u16(x.modulator_index);
        }
        w.end_chunk(b);
    };
    auto mods = [&](const char* id, const std::vector<Sf2Modulator>& list) {
        std::size_t b = w.begin_chunk(id);
        for (const auto& m : list) {
            w.u16(m.source);
            w.u16(m.destination);
            w.u16(static_cast<std::uint16_t>(m.amount));
            w.u16(m.amount_source);
            w.u16(m.transform);
        }
        w.end_chunk(b);
    };
    auto gens = [&](const char* id, const std::vector<Sf2Generator>& list) {
        std::size_t b = w.begin_chunk(id);
        for (const auto& g : list) {
            w.u16(g.kind);
            w.u16(g.amount);
        }
        w.end_chunk(b);
    };
    bags("pbag", f.preset_bags);
    mods("pmod", f.preset_modulators);
    gens("pgen", f.preset_generators);
    c = w.begin_chunk("inst");
    for (const auto& i : f.instruments) {
        w.name(i.name);
        w.u16(i.bag_index);
    }
    w.end_chunk(c);
    bags("ibag", f.instrument_bags);
    mods("imod", f.instrument_modulators);
    gens("igen", f.instrument_generators);
    c = w.begin_chunk("shdr");
    for (const auto& s : f.sample_headers) {
        w.name(s.name);
        w.u32(s.start);
        w.u32(s.end);
        w.u32(s.loop_start);
        w.u32(s.loop_end);
        w.u32(s.sample_rate);
        w.u8(s.original_pitch);
        w.u8(static_cast<std::uint8_t>(s.pitch_correction));
        w.u16(s.sample_link);
        w.u16(s.sample_type);
    }
    w.end_chunk(c);
    w.end_chunk(pdta);
    // Closed last, because its size covers everything written after the RIFF header, including the
    // pads of inner chunks.
    w.end_chunk(riff);
    // out is a member of w, not a local variable, so without the explicit move the whole buffer
    // would be copied.
    return std::move(w.out);
}

}  // namespace synth
