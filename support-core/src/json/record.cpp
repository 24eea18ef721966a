/*
 * Maps JSON onto records, variants, maps and arrays by driving a Reader and handing the values to
 * callbacks. A callback that is given a value must consume exactly that value, since the walk goes
 * on from where it leaves the reader, and its false ends the walk at once. Records may be written
 * as an object or as an array in key order, with the same field indexes for both. Errors are
 * stored in the reader; the functions here pass on false.
 */
#include "support/json/record.hpp"

#include <bit>
#include <string>

#include "support/json/messages.hpp"

namespace support::json {
namespace {

namespace msg = messages;

// Linear search; the size of the list stands for not found, so callers compare before indexing.
std::size_t find_key(std::span<const std::string_view> keys, std::string_view key) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return i;
    return keys.size();
}

bool read_object_record(Reader& reader, const RecordShape& shape,
                        FunctionRef<bool(std::size_t)> read_field) {
    if (!reader.enter_object()) return false;
    // One bit per key index, which limits a shape to 32 keys: shifting a 32-bit value by 32 or
    // more is undefined.
    std::uint32_t seen = 0;
    std::string key;
    for (;;) {
        bool more = false;
        if (!reader.next_member(key, more)) return false;
        if (!more) break;
        const std::size_t index = find_key(shape.keys, key);
        if (index == shape.keys.size()) {
            if (shape.unknown == UnknownKeys::Refuse)
                return reader.fail(JsonErrorKind::Data, msg::unknown_field(key, shape.keys));
            // The unknown value still has to be consumed, or the next step would find it where a
            // comma or the closing brace is due.
            if (!reader.skip_value()) return false;
            continue;
        }
        const std::uint32_t bit = std::uint32_t{1} << index;
        // Checked before the field is read, so a repeated key cannot overwrite the first value.
        if (seen & bit) return reader.fail(JsonErrorKind::Data, msg::duplicate_field(key));
        seen |= bit;
        if (!read_field(index)) return false;
    }
    // With required 0b101 and seen 0b001 the missing mask is 0b100, and countr_zero gives key 2.
    // If several are missing, the first in key order is named.
    if (const std::uint32_t missing = shape.required & ~seen)
        return reader.fail(JsonErrorKind::Data,
                           msg::missing_field(shape.keys[std::countr_zero(missing)]));
    return true;
}

bool read_positional_record(Reader& reader, const RecordShape& shape,
                            FunctionRef<bool(std::size_t)> read_field) {
    if (!reader.enter_array()) return false;
    const std::size_t count = shape.keys.size();
    for (std::size_t index = 0;; ++index) {
        bool more = false;
        if (!reader.next_element(more)) return false;
        if (!more) {
            // The required fields not reached. With required 0b011, one element leaves 0b001 and
            // fails with length 1; trailing optional fields may be absent. The guard keeps the
            // shift below 32.
            const std::uint32_t rest = index >= 32 ? 0 : shape.required >> index;
            if (rest != 0)
                return reader.fail(JsonErrorKind::Data,
                                   msg::invalid_length(index, msg::struct_with_elements(shape.name, count)));
            return true;
        }
        if (index == count) return reader.fail(JsonErrorKind::Syntax, msg::kTrailingCharacters);
        if (!read_field(index)) return false;
    }
}

}  // namespace

bool read_record(Reader& reader, const RecordShape& shape, FunctionRef<bool(std::size_t)> read_field) {
    switch (reader.peek()) {
        case ValueKind::Object: return read_object_record(reader, shape, read_field);
        case ValueKind::Array: return read_positional_record(reader, shape, read_field);
        default: return reader.fail_invalid_type(fmt::format("struct {}", shape.name));
    }
}

// Takes `"name"` through read_unit, or `{"name": payload}` through read_payload. The name is
// looked up before the payload is touched, because its index tells the callback how to read it.
bool read_variant(Reader& reader, std::span<const std::string_view> names,
                  std::string_view expecting, FunctionRef<bool(std::size_t)> read_unit,
                  FunctionRef<bool(std::size_t)> read_payload) {
    std::string name;
    const auto lookup = [&](std::size_t& index) {
        index = find_key(names, name);
        if (index == names.size())
            return reader.fail(JsonErrorKind::Data, msg::unknown_variant(name, names));
        return true;
    };
    std::size_t index = 0;
    switch (reader.peek()) {
        case ValueKind::String:
            return reader.read_string(name) && lookup(index) && read_unit(index);
        case ValueKind::Object: {
            bool more = false;
            if (!reader.enter_object() || !reader.next_member(name, more)) return false;
            if (!more) return reader.fail(JsonErrorKind::Data, msg::invalid_length(0, "map with a single key"));
            if (!lookup(index) || !read_payload(index)) return false;
            if (!reader.next_member(name, more)) return false;
            // The 2 stands for at least two: reading stops at the second key without counting
            // further.
            if (more) return reader.fail(JsonErrorKind::Data, msg::invalid_length(2, "map with a single key"));
            return true;
        }
        default: return reader.fail_invalid_type(expecting);
    }
}

bool fail_unit_variant(Reader& reader) {
    return reader.fail(JsonErrorKind::Data, msg::invalid_type("unit variant", "newtype variant"));
}

// Accepts both `"name"` and `{"name": null}`. `index` can already be set when a second key makes
// the call fail.
bool read_unit_variant(Reader& reader, std::span<const std::string_view> names,
                       std::string_view expecting, std::size_t& index) {
    const auto take = [&](std::size_t found) {
        index = found;
        return true;
    };
    return read_variant(reader, names, expecting, take, [&](std::size_t found) {
        return reader.read_null() && take(found);
    });
}

// The key buffer is cleared and refilled for the next entry, so read_entry may move from it.
// Repeated keys are passed on as they come.
bool read_map(Reader& reader, FunctionRef<bool(std::string&)> read_entry) {
    if (!reader.enter_object()) return false;
    std::string key;
    for (;;) {
        bool more = false;
        if (!reader.next_member(key, more)) return false;
        if (!more) return true;
        if (!read_entry(key)) return false;
    }
}

// On success `count` is the number of elements, 0 for `[]`.
bool read_array(Reader& reader, FunctionRef<bool(std::size_t)> read_element, std::size_t& count) {
    if (!reader.enter_array()) return false;
    for (count = 0;; ++count) {
        bool more = false;
        if (!reader.next_element(more)) return false;
        if (!more) return true;
        if (!read_element(count)) return false;
    }
}

bool read_fixed_array(Reader& reader, std::size_t length, FunctionRef<bool(std::size_t)> read_element) {
    std::size_t count = 0;
    const bool ok = read_array(reader, [&](std::size_t index) {
        // Elements past the expected length are only skipped, so the message can tell the length.
        return index < length ? read_element(index) : reader.skip_value();
    }, count);
    if (!ok) return false;
    // For length 3, `[1,2,3,4]` has three elements read and one skipped, and reports length 4. The
    // elements of a short array have been delivered before it fails.
    if (count != length)
        return reader.fail(JsonErrorKind::Data, msg::invalid_length(count, msg::array_of_length(length)));
    return true;
}

}  // namespace support::json
