// Calls a host object's method through its interface table by slot number, the way a plug-in
// compiled elsewhere does, so a method declared out of order or a stray virtual shows.
#pragma once

#include <cstddef>

template <typename Result, typename... Args>
Result call_slot(void* object, std::size_t slot, Args... args) {
    using Entry = Result (*)(void*, Args...);
    auto** table = *static_cast<void***>(object);
    return reinterpret_cast<Entry>(table[slot])(object, args...);
}
