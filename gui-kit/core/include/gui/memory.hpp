// Typed context memory: values keyed by (Id, type), kept between frames. A widget's state lives
// here under an id derived from the widget; an absent entry means the resting state. Reading an
// entry under the wrong type finds nothing, exactly as if it were absent.
//
//   auto armed = memory.get_temp<bool>(id).value_or(false);
//   memory.insert_temp(id, true);
//   float& phase = memory.get_temp_mut_or_default<float>(id);
//
// Temporary entries last until the context ends. Persisted entries (texts, integers, floats and
// bools: the types with a Codec) are also written to and read from the UI settings, through one
// ImGui settings handler; the shell owns the file.
//
// Lookups never allocate: the table is a flat open-addressing array whose entries keep values of
// up to 32 bytes inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "gui/id.hpp"

namespace gui {

// A tag per C++ type: the address of a per-type variable, unique within the program.
using TypeTag = const void*;
namespace detail {
template <typename T>
struct TypeTagHolder {
    static constexpr char tag = 0;
};
}  // namespace detail
template <typename T>
constexpr TypeTag type_tag() {
    return &detail::TypeTagHolder<std::remove_cvref_t<T>>::tag;
}

// How a persisted value is written as text on one settings line, and read back. `name` is the
// type word of the line; it is part of the saved format and never changes.
template <typename T>
struct Codec;

#define GUI_DECLARE_CODEC(Type, Name)                                   \
    template <>                                                         \
    struct Codec<Type> {                                                \
        static constexpr const char* name = Name;                       \
        static void encode(const Type& value, std::string& out);        \
        static std::optional<Type> decode(std::string_view text);       \
    };
GUI_DECLARE_CODEC(std::string, "str")
GUI_DECLARE_CODEC(bool, "bool")
GUI_DECLARE_CODEC(std::int32_t, "i32")
GUI_DECLARE_CODEC(std::int64_t, "i64")
GUI_DECLARE_CODEC(std::uint8_t, "u8")
GUI_DECLARE_CODEC(std::uint32_t, "u32")
GUI_DECLARE_CODEC(std::uint64_t, "u64")
GUI_DECLARE_CODEC(float, "f32")
GUI_DECLARE_CODEC(double, "f64")
#undef GUI_DECLARE_CODEC

template <typename T>
concept Persistable = requires(const T& v, std::string& out) {
    { Codec<T>::name } -> std::convertible_to<const char*>;
    Codec<T>::encode(v, out);
};

class Memory {
public:
    Memory() = default;
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // A pointer to the stored value, valid until the next insert or removal; null when absent or
    // stored under another type.
    template <typename T>
    const T* find(Id id) const {
        const Entry* e = lookup(id, type_tag<T>());
        return e ? static_cast<const T*>(e->value()) : nullptr;
    }
    template <typename T>
    std::optional<T> get_temp(Id id) const {
        const T* v = find<T>(id);
        return v ? std::optional<T>(*v) : std::nullopt;
    }
    template <typename T>
    void insert_temp(Id id, T value) {
        store<T>(id, std::move(value), false);
    }
    // The stored value, inserting T{} as a temporary entry first when absent.
    template <typename T>
    T& get_temp_mut_or_default(Id id) {
        return get_or_default<T>(id, false);
    }

    template <Persistable T>
    std::optional<T> get_persisted(Id id) const {
        return get_temp<T>(id);
    }
    template <Persistable T>
    void insert_persisted(Id id, T value) {
        store<T>(id, std::move(value), true);
    }
    template <Persistable T>
    T& get_persisted_mut_or_default(Id id) {
        return get_or_default<T>(id, true);
    }

    // Removes the entry of this id and type; true when there was one.
    template <typename T>
    bool remove(Id id) {
        return erase(id, type_tag<T>());
    }

    void clear();
    std::size_t size() const { return count_; }

    // Settings text of every persisted entry, one "id=<16 hex digits> <type> <value>" line each,
    // in a stable order (by id, then type word).
    std::string write_persisted() const;
    // Reads one such line into a persisted entry; false (and nothing stored) for a line it cannot
    // read: unknown type word, bad id or a value its codec refuses.
    bool read_persisted_line(std::string_view line);

private:
    static constexpr std::size_t kInlineSize = 32;
    static constexpr std::size_t kInlineAlign = 16;

    template <typename T>
    static constexpr bool fits_inline = sizeof(T) <= kInlineSize && alignof(T) <= kInlineAlign &&
                                        std::is_nothrow_move_constructible_v<T>;

    struct Ops {
        void (*destroy)(void* storage);
        void (*relocate)(void* dst, void* src);  // move-construct into dst, destroy src
        void* (*value)(void* storage);
        const char* persist_name;                // null when the type has no Codec
        void (*encode)(const void* value, std::string& out);
    };

    struct Entry {
        Id id;
        TypeTag tag = nullptr;
        const Ops* ops = nullptr;  // null: empty slot
        bool persisted = false;
        alignas(kInlineAlign) unsigned char storage[kInlineSize];

        void* value() { return ops->value(storage); }
        const void* value() const { return ops->value(const_cast<unsigned char*>(storage)); }
    };

    template <typename T>
    static const Ops* ops_for() {
        static constexpr Ops ops = {
            [](void* s) {
                if constexpr (fits_inline<T>) {
                    static_cast<T*>(s)->~T();
                } else {
                    delete *static_cast<T**>(s);
                }
            },
            [](void* dst, void* src) {
                if constexpr (fits_inline<T>) {
                    ::new (dst) T(std::move(*static_cast<T*>(src)));
                    static_cast<T*>(src)->~T();
                } else {
                    *static_cast<T**>(dst) = *static_cast<T**>(src);
                }
            },
            [](void* s) -> void* {
                if constexpr (fits_inline<T>) {
                    return s;
                } else {
                    return *static_cast<T**>(s);
                }
            },
            persist_name_of<T>(),
            encoder_of<T>(),
        };
        return &ops;
    }
    template <typename T>
    static constexpr const char* persist_name_of() {
        if constexpr (Persistable<T>) return Codec<T>::name;
        return nullptr;
    }
    template <typename T>
    static constexpr auto encoder_of() -> void (*)(const void*, std::string&) {
        if constexpr (Persistable<T>) {
            return [](const void* v, std::string& out) { Codec<T>::encode(*static_cast<const T*>(v), out); };
        }
        return nullptr;
    }

    template <typename T>
    static void construct(Entry& e, T&& value) {
        using U = std::remove_cvref_t<T>;
        if constexpr (fits_inline<U>) {
            ::new (static_cast<void*>(e.storage)) U(std::forward<T>(value));
        } else {
            *reinterpret_cast<U**>(e.storage) = new U(std::forward<T>(value));
        }
        e.ops = ops_for<U>();
    }

    template <typename T>
    void store(Id id, T value, bool persisted) {
        if (Entry* e = lookup_mut(id, type_tag<T>())) {
            *static_cast<T*>(e->value()) = std::move(value);
            e->persisted = persisted;
            return;
        }
        Entry& e = claim(id, type_tag<T>());
        construct(e, std::move(value));
        e.persisted = persisted;
        ++count_;
    }
    template <typename T>
    T& get_or_default(Id id, bool persisted) {
        if (Entry* e = lookup_mut(id, type_tag<T>())) return *static_cast<T*>(e->value());
        Entry& e = claim(id, type_tag<T>());
        construct(e, T{});
        e.persisted = persisted;
        ++count_;
        return *static_cast<T*>(e.value());
    }

    std::size_t home(Id id, TypeTag tag) const;
    const Entry* lookup(Id id, TypeTag tag) const;
    Entry* lookup_mut(Id id, TypeTag tag) { return const_cast<Entry*>(lookup(id, tag)); }
    // An empty slot for a new entry (growing the table first when needed); its id and tag set.
    // The slot stays empty, and the count unchanged, until a value is constructed in it, so a
    // throwing constructor leaves the table as it was.
    Entry& claim(Id id, TypeTag tag);
    bool erase(Id id, TypeTag tag);
    void grow();
    static void move_entry(Entry& dst, Entry& src);

    std::unique_ptr<Entry[]> slots_;
    std::size_t capacity_ = 0;  // a power of two, or 0
    std::size_t count_ = 0;
};

}  // namespace gui
