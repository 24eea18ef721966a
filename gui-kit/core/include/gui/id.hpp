// Widget and memory ids: 64-bit FNV-1a over the bytes that name a thing, finished with a 64-bit
// mixer. The values are persisted as memory keys, so the hash is fixed forever: changing it would
// orphan every saved entry.
//
//   gui::Id scrim = gui::Id::from("modal").with("scrim-armed");
//   gui::Id row = list_id.with(std::uint64_t{index});
#pragma once

#include <cstdint>
#include <string_view>

namespace gui {

class Id {
public:
    constexpr Id() = default;
    constexpr explicit Id(std::uint64_t value) : value_(value) {}

    static Id from(std::string_view text);
    // A tuple of two texts; ("ab", "c") and ("a", "bc") give different ids.
    static Id from(std::string_view a, std::string_view b);

    Id with(std::string_view text) const;
    Id with(std::uint64_t number) const;

    constexpr std::uint64_t value() const { return value_; }
    // The 32-bit id ImGui keys its own state by; never 0, which ImGui reads as "no id".
    std::uint32_t folded() const;

    bool operator==(const Id&) const = default;

private:
    std::uint64_t value_ = 0;
};

}  // namespace gui
