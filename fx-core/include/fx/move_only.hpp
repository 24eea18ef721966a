// Processing state is never duplicated by accident: a `MoveOnly` member makes the enclosing
// processor record non-copyable while it stays movable.
#pragma once

namespace fx {

struct MoveOnly {
    MoveOnly() = default;
    MoveOnly(const MoveOnly&) = delete;
    MoveOnly& operator=(const MoveOnly&) = delete;
    MoveOnly(MoveOnly&&) = default;
    MoveOnly& operator=(MoveOnly&&) = default;
};

}  // namespace fx
