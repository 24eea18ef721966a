// Reading records, enumerations and lists through the strict reader. A record declares its keys
// in order, which of them are required and whether unknown keys are skipped or refused:
//
//   constexpr std::string_view kBeatsKeys[] = {"first", "end"};
//   constexpr RecordShape kBeats{"Beats", kBeatsKeys, 0b11, UnknownKeys::Refuse};
//   read_record(reader, kBeats, [&](std::size_t field) {
//       return field == 0 ? reader.read_integer(beats.first, "u16")
//                         : reader.read_integer(beats.end, "u16");
//   });
//
// Every record is also accepted as an array of its values in declared order; absent trailing
// values keep the defaults of absent keys, and a required one missing fails ("invalid length 2,
// expected struct Variation with 3 elements"). A key given twice fails, and so does a missing
// required key (the first in declared order is named). An enumeration value without payload is
// its name, or a one-key object whose value is null; one with payload a one-key object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "support/json/reader.hpp"

namespace support::json {

// A non-owning callable, so the readers below need no allocation and no templates of their own.
template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
    FunctionRef(F&& f)  // NOLINT: implicit on purpose, callers pass lambdas
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
          }) {}
    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

enum class UnknownKeys : std::uint8_t { Skip, Refuse };

struct RecordShape {
    std::string_view name;                  // for "struct <name> with N elements"
    std::span<const std::string_view> keys;  // declared order; at most 32
    std::uint32_t required = 0;             // bit i: keys[i] must be present
    UnknownKeys unknown = UnknownKeys::Refuse;
};

// Calls read_field(index) for every field present; read_field reads that field's value.
bool read_record(Reader& reader, const RecordShape& shape, FunctionRef<bool(std::size_t)> read_field);

// A variant without payload; `expecting` names the enumeration in invalid-type messages.
bool read_unit_variant(Reader& reader, std::span<const std::string_view> names,
                       std::string_view expecting, std::size_t& index);

// A variant that may carry a payload. read_payload(index) is called for the object form and
// must read the payload; read_unit(index) is called for the string form and must fail for a
// variant that needs a payload (fail_unit_variant does that).
bool read_variant(Reader& reader, std::span<const std::string_view> names,
                  std::string_view expecting, FunctionRef<bool(std::size_t)> read_unit,
                  FunctionRef<bool(std::size_t)> read_payload);
// "invalid type: unit variant, expected newtype variant".
bool fail_unit_variant(Reader& reader);

// An object with keys of free choice (a map), in document order; read_entry(key) reads the
// member's value. A key given twice is handed over twice: the map decides what that means.
bool read_map(Reader& reader, FunctionRef<bool(std::string&)> read_entry);

// A list of any length; read_element(index) reads one element.
bool read_array(Reader& reader, FunctionRef<bool(std::size_t)> read_element, std::size_t& count);
// A list of exactly `length` elements ("invalid length 5, expected an array of length 6").
bool read_fixed_array(Reader& reader, std::size_t length, FunctionRef<bool(std::size_t)> read_element);

}  // namespace support::json
