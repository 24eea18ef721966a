#include "gui/id.hpp"

namespace gui {
namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
// Separators that cannot occur inside UTF-8 text, so a tuple never collides with a joined text.
constexpr unsigned char kTupleSeparator = 0xFF;
constexpr unsigned char kTextTag = 0xFE;
constexpr unsigned char kNumberTag = 0xFD;

struct Fnv {
    std::uint64_t h = kFnvOffset;
    void byte(unsigned char c) { h = (h ^ c) * kFnvPrime; }
    void text(std::string_view s) {
        for (char c : s) byte(static_cast<unsigned char>(c));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>(v >> (8 * i)));
    }
};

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
    Fnv f;
    f.text(text);
    return Id(mix64(f.h));
}

Id Id::from(std::string_view a, std::string_view b) {
    Fnv f;
    f.text(a);
    f.byte(kTupleSeparator);
    f.text(b);
    return Id(mix64(f.h));
}

Id Id::with(std::string_view text) const {
    Fnv f;
    f.u64(value_);
    f.byte(kTextTag);
    f.text(text);
    return Id(mix64(f.h));
}

Id Id::with(std::uint64_t number) const {
    Fnv f;
    f.u64(value_);
    f.byte(kNumberTag);
    f.u64(number);
    return Id(mix64(f.h));
}

std::uint32_t Id::folded() const {
    auto v = static_cast<std::uint32_t>(value_ ^ (value_ >> 32));
    return v == 0 ? 1u : v;
}

}  // namespace gui
