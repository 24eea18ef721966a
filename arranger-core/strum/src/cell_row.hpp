// A constant list of up to twelve stroke cells, for the planner's static tables.
#pragma once

#include <array>
#include <initializer_list>
#include <span>

#include "arranger/style/stroke_cell.hpp"

namespace arranger {

struct CellRow {
    std::array<style::StrokeCell, 12> cells{};
    std::uint8_t count = 0;

    constexpr CellRow(std::initializer_list<style::StrokeCell> list) {
        for (const style::StrokeCell& cell : list) cells[count++] = cell;
    }
    constexpr std::span<const style::StrokeCell> view() const { return {cells.data(), count}; }
};

}  // namespace arranger
