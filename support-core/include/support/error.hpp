// The one shape of every error record in Tessaly:
//
//   enum class SongErrorKind : std::uint8_t { InvalidModel, InvalidChord };
//   struct SongError {
//       SongErrorKind kind;
//       std::string message;  // always the full text a user sees
//       // ...typed payload, if the caller needs one
//       bool operator==(const SongError&) const = default;
//   };
//
// Including this header lets fmt print any such record: fmt::format("{}", error) is exactly
// error.message, so there is never a second formatting of the same error to keep in step.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace support {

template <typename T>
concept ErrorRecord = requires(const T& error) {
    { error.message } -> std::convertible_to<std::string_view>;
    requires std::is_enum_v<std::remove_cvref_t<decltype(error.kind)>>;
};

}  // namespace support

template <support::ErrorRecord T>
struct fmt::formatter<T> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const T& error, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(std::string_view(error.message), ctx);
    }
};
