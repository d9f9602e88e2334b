// Tab-separated text as rows of cells, for the tests of the tables.
#ifndef DZ_TESTS_SUPPORT_TABLES_H
#define DZ_TESTS_SUPPORT_TABLES_H

#include <sstream>
#include <string>
#include <vector>

namespace dz::test {

// One row per line, one cell per tab-separated field (an empty line is
// one empty cell).
inline std::vector<std::vector<std::string>> SplitTable(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            cells.push_back(line.substr(start, tab - start));
        cells.push_back(line.substr(start));
        rows.push_back(cells);
    }
    return rows;
}

}  // namespace dz::test

#endif
