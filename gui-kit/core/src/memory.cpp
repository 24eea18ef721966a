/*
 * Stores values of different types in one open-addressed hash table, keyed by id and type tag
 * together, and turns the persisted ones into settings lines and back. A slot is in use exactly
 * when its ops pointer is set, and those ops destroy, relocate and encode the value without the
 * table knowing its type. claim finds a free slot, growing the table first if needed, while erase
 * closes the gap it leaves, so lookups can stop at the first empty slot. write_persisted emits one
 * sorted line per persisted entry, and read_persisted_line decodes such a line through the
 * matching Codec and inserts it.
 */
#include "gui/memory.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "support/format.hpp"

namespace gui {
namespace {

// Integers in their plain decimal form; the whole text must be the number.
template <typename T>
std::optional<T> parse_integer(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters and overflow both count as failure: "12x" stops before the end, and
    // "300" read as std::uint8_t is out of range.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

template <typename T>
std::optional<T> parse_floating(std::string_view text) {
    // These three spellings are matched exactly, case included, before the general number parser
    // runs.
    if (text == "NaN") return std::numeric_limits<T>::quiet_NaN();
    if (text == "inf") return std::numeric_limits<T>::infinity();
    if (text == "-inf") return -std::numeric_limits<T>::infinity();
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Decodes one persisted value of type T and stores it; the list below is every codec type.
template <typename T>
bool read_value(Memory& memory, Id id, std::string_view type, std::string_view value) {
    // The type name selects the codec, so renaming a codec makes lines saved under the old name
    // unreadable.
    if (type != Codec<T>::name) return false;
    auto decoded = Codec<T>::decode(value);
    if (!decoded) return false;
    memory.insert_persisted<T>(id, std::move(*decoded));
    return true;
}

template <typename... Ts>
bool read_any(Memory& memory, Id id, std::string_view type, std::string_view value) {
    // The fold stops at the first type that stores the value. The result is false when no name
    // matches or the matching codec rejects the text.
    return (read_value<Ts>(memory, id, type, value) || ...);
}

}  // namespace

// Texts escape the backslash and the line breaks so that a value is always one settings line.
void Codec<std::string>::encode(const std::string& value, std::string& out) {
    // Appends to out without clearing it, as write_persisted has already put the line's prefix
    // there. A text of a, line break, b becomes the four characters a, backslash, n, b.
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
}
std::optional<std::string> Codec<std::string>::decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash as the last character has nothing to escape, so the whole text is rejected,
        // as it is for an unknown escape below.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: return std::nullopt;
        }
    }
    return out;
}

void Codec<bool>::encode(const bool& value, std::string& out) { out += value ? "true" : "false"; }
std::optional<bool> Codec<bool>::decode(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

#define GUI_INTEGER_CODEC(Type)                                                            \
    void Codec<Type>::encode(const Type& value, std::string& out) {                        \
        out += support::display(value);                                                    \
    }                                                                                      \
    std::optional<Type> Codec<Type>::decode(std::string_view text) { return parse_integer<Type>(text); }
GUI_INTEGER_CODEC(std::int32_t)
GUI_INTEGER_CODEC(std::int64_t)
GUI_INTEGER_CODEC(std::uint8_t)
GUI_INTEGER_CODEC(std::uint32_t)
GUI_INTEGER_CODEC(std::uint64_t)
#undef GUI_INTEGER_CODEC

// Floats in their shortest round-trip form, so a saved value reads back bit for bit.
void Codec<float>::encode(const float& value, std::string& out) { out += support::format_float(value); }
std::optional<float> Codec<float>::decode(std::string_view text) { return parse_floating<float>(text); }
void Codec<double>::encode(const double& value, std::string& out) { out += support::format_float(value); }
std::optional<double> Codec<double>::decode(std::string_view text) { return parse_floating<double>(text); }

Memory::~Memory() { clear(); }

// Destroys the live values but keeps the slot array and its capacity for reuse. The destructor
// depends on this, since values in raw slot storage are ended only through their ops.
void Memory::clear() {
    for (std::size_t i = 0; i < capacity_; ++i) {
        if (slots_[i].ops) {
            slots_[i].ops->destroy(slots_[i].storage);
            slots_[i].ops = nullptr;
        }
    }
    count_ = 0;
}

std::size_t Memory::home(Id id, TypeTag tag) const {
    // The id is already well mixed; fold the tag in so that one id's types spread apart.
    std::uint64_t h = id.value() ^ (reinterpret_cast<std::uintptr_t>(tag) * 0x9E3779B97F4A7C15ULL);
    // The capacity starts at 64 and only doubles, so it is a power of two and the mask acts as a
    // modulo. The shift brings high bits down into the low ones that the mask keeps. Needs a
    // capacity above 0.
    return static_cast<std::size_t>(h ^ (h >> 29)) & (capacity_ - 1);
}

const Memory::Entry* Memory::lookup(Id id, TypeTag tag) const {
    // Also covers a table that has no slots yet, for which home() would have no valid range.
    if (count_ == 0) return nullptr;
    // Ends without a counter because claim keeps at least half the slots empty, so a probe run
    // always reaches a hole.
    for (std::size_t i = home(id, tag);; i = (i + 1) & (capacity_ - 1)) {
        const Entry& e = slots_[i];
        if (!e.ops) return nullptr;
        if (e.id == id && e.tag == tag) return &e;
    }
}

// The destination must be empty, as its old value is not destroyed. Clearing src.ops frees the
// source slot without a destroy call, so relocate has to finish with the source value itself.
void Memory::move_entry(Entry& dst, Entry& src) {
    dst.id = src.id;
    dst.tag = src.tag;
    dst.persisted = src.persisted;
    dst.ops = src.ops;
    src.ops->relocate(dst.storage, src.storage);
    src.ops = nullptr;
}

// Every entry is placed afresh because its home depends on the capacity. Entries change address
// here, so no Entry pointer or reference may be held across a call that can grow the table.
void Memory::grow() {
    std::size_t new_capacity = capacity_ ? capacity_ * 2 : 64;
    auto old = std::move(slots_);
    std::size_t old_capacity = capacity_;
    slots_ = std::make_unique<Entry[]>(new_capacity);
    capacity_ = new_capacity;
    for (std::size_t i = 0; i < old_capacity; ++i) {
        Entry& e = old[i];
        if (!e.ops) continue;
        std::size_t j = home(e.id, e.tag);
        while (slots_[j].ops) j = (j + 1) & (capacity_ - 1);
        move_entry(slots_[j], e);
    }
}

// Does not look for an existing entry, so the key must be absent or it would end up stored twice.
// The slot comes back with ops still null and count_ unchanged; it counts as in use only once ops
// is set.
Memory::Entry& Memory::claim(Id id, TypeTag tag) {
    // Keep the table at most half full so that probes stay short.
    if ((count_ + 1) * 2 > capacity_) grow();
    std::size_t i = home(id, tag);
    while (slots_[i].ops) i = (i + 1) & (capacity_ - 1);
    Entry& e = slots_[i];
    e.id = id;
    e.tag = tag;
    return e;
}

// Other entries may move during the deletion, so pointers to them do not survive it either.
bool Memory::erase(Id id, TypeTag tag) {
    Entry* e = lookup_mut(id, tag);
    if (!e) return false;
    e->ops->destroy(e->storage);
    e->ops = nullptr;
    --count_;
    // Backward-shift deletion: pull later entries of the probe run into the hole so that lookups
    // can keep stopping at the first empty slot.
    std::size_t hole = static_cast<std::size_t>(e - slots_.get());
    for (std::size_t i = (hole + 1) & (capacity_ - 1); slots_[i].ops; i = (i + 1) & (capacity_ - 1)) {
        std::size_t want = home(slots_[i].id, slots_[i].tag);
        // The entry may move into the hole when its home is not inside (hole, i].
        bool home_between = hole <= i ? (want > hole && want <= i) : (want > hole || want <= i);
        if (home_between) continue;
        move_entry(slots_[hole], slots_[i]);
        // The slot just vacated is the new hole, and the scan goes on from there until the run
        // ends.
        hole = i;
    }
    return true;
}

std::string Memory::write_persisted() const {
    std::vector<const Entry*> entries;
    for (std::size_t i = 0; i < capacity_; ++i) {
        const Entry& e = slots_[i];
        if (e.ops && e.persisted && e.ops->persist_name) entries.push_back(&e);
    }
    // Slot order depends on the tags' addresses and the table's history. Sorting by id, then type
    // name, gives the same contents the same text.
    std::sort(entries.begin(), entries.end(), [](const Entry* a, const Entry* b) {
        return std::tuple(a->id.value(), std::string_view(a->ops->persist_name)) <
               std::tuple(b->id.value(), std::string_view(b->ops->persist_name));
    });
    std::string out;
    for (const Entry* e : entries) {
        // The id is padded to 16 hex digits, for example id=000000000000002a, because the reader
        // expects the following space at a fixed position.
        out += fmt::format("id={:016x} {} ", e->id.value(), e->ops->persist_name);
        e->ops->encode(e->value(), out);
        out += '\n';
    }
    return out;
}

bool Memory::read_persisted_line(std::string_view line) {
    // id=<16 hex> <type> <value>; the value is the rest of the line, spaces included.
    constexpr std::size_t kIdDigits = 16;
    // The shortest accepted line has 21 characters: "id=", 16 digits, the space at index 19 and at
    // least one more. The size is tested first so that the index is in range.
    if (line.size() < 3 + kIdDigits + 2 || line.substr(0, 3) != "id=" || line[3 + kIdDigits] != ' ')
        return false;
    std::uint64_t id = 0;
    std::string_view hex = line.substr(3, kIdDigits);
    auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), id, 16);
    // Checking the end pointer rejects an id with a non-hex character part way through, which
    // from_chars would otherwise accept up to that point.
    if (ec != std::errc{} || end != hex.data() + hex.size()) return false;
    std::string_view rest = line.substr(3 + kIdDigits + 1);
    std::size_t space = rest.find(' ');
    // The space after the type is required even when the value is empty, as it is for an empty
    // string.
    if (space == std::string_view::npos) return false;
    return read_any<std::string, bool, std::int32_t, std::int64_t, std::uint8_t, std::uint32_t,
                    std::uint64_t, float, double>(*this, Id(id), rest.substr(0, space),
                                                  rest.substr(space + 1));
}

}  // namespace gui
