#include "gui/id.hpp"

#include "support/fnv1a.hpp"

namespace gui {
namespace {

// Separators that cannot occur inside UTF-8 text, so a tuple never collides with a joined text.
constexpr unsigned char kTupleSeparator = 0xFF;
constexpr unsigned char kTextTag = 0xFE;
constexpr unsigned char kNumberTag = 0xFD;

// The 64-bit finaliser of MurmurHash3: FNV-1a alone spreads short texts poorly in the high bits.
std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

}  // namespace

Id Id::from(std::string_view text) {
    support::Fnv1a64 f;
    f.add(text);
    return Id(mix64(f.value));
}

Id Id::from(std::string_view a, std::string_view b) {
    support::Fnv1a64 f;
    f.add(a);
    f.add_byte(kTupleSeparator);
    f.add(b);
    return Id(mix64(f.value));
}

Id Id::with(std::string_view text) const {
    support::Fnv1a64 f;
    f.add_little_endian(value_);
    f.add_byte(kTextTag);
    f.add(text);
    return Id(mix64(f.value));
}

Id Id::with(std::uint64_t number) const {
    support::Fnv1a64 f;
    f.add_little_endian(value_);
    f.add_byte(kNumberTag);
    f.add_little_endian(number);
    return Id(mix64(f.value));
}

std::uint32_t Id::folded() const {
    auto v = static_cast<std::uint32_t>(value_ ^ (value_ >> 32));
    return v == 0 ? 1u : v;
}

}  // namespace gui
