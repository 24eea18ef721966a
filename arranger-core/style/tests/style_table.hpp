// Reads the rows of a table written as "| a | "b" | c |" lines, so a test can hold an independent,
// readable copy of a catalogue table and compare the code's constants with it cell by cell.
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace arranger::style::testing {

// The cells of each "| a | b | ... |" row, trimmed, with surrounding double quotes removed.
inline std::vector<std::vector<std::string>> table_rows(std::string_view table) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines{std::string(table)};
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        std::vector<std::string> cells;
        std::size_t start = 1;
        for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
            std::string cell = line.substr(start, bar - start);
            cell = cell.substr(cell.find_first_not_of(' '));
            cell = cell.substr(0, cell.find_last_not_of(' ') + 1);
            if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') {
                cell = cell.substr(1, cell.size() - 2);
            }
            cells.push_back(cell);
        }
        rows.push_back(cells);
    }
    return rows;
}

// The items of a list cell such as `"a", "b", "c"` (already stripped of its outer quotes).
inline std::vector<std::string> list_items(const std::string& cell) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t sep; (sep = cell.find("\", \"", start)) != std::string::npos; start = sep + 4) {
        items.push_back(cell.substr(start, sep - start));
    }
    items.push_back(cell.substr(start));
    return items;
}

// The number a cell starts with ("4 Metal" gives 4).
inline int leading_int(const std::string& cell) { return std::stoi(cell); }

inline std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

inline float cell_float(const std::string& cell) { return std::stof(cell); }

}  // namespace arranger::style::testing
