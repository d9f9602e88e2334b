// Helpers of the catalog tests: trace files written through the library's
// writing side, plates copied from the examples, and SQL read back from a
// catalog.
#ifndef DZ_TESTS_CATALOG_FIXTURES_H
#define DZ_TESTS_CATALOG_FIXTURES_H

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/trace_fixtures.h"

namespace dz::test {

const std::string kExamples = std::string(DZ_SOURCE_DIR) + "/examples/";

// A four-dye trace: analysed channels of scans samples, bases calls whose
// qualities are low at both ends (so that trimming cuts them), and the
// facts the summary reads. seed varies the signal.
inline void MakeTrace(const std::string& path, const std::string& sample, int scans = 400, int bases = 60,
                      int seed = 1) {
    TraceBuilder b(path);
    b.PString("SMPL", 1, sample);
    b.PString("MCHN", 1, "3730-01");
    b.Date("RUND", 1, 2025, 3, 14);
    b.Time("RUNT", 1, 9, 26, 53, 0);
    b.Shorts("Dye#", 1, {4});
    const char* dyes[] = {"Dye-B", "Dye-G", "Dye-Y", "Dye-R"};
    for (int dye = 1; dye <= 4; ++dye) {
        b.PString("DyeN", dye, dyes[dye - 1]);
        std::vector<int16_t> samples(static_cast<size_t>(scans));
        for (int i = 0; i < scans; ++i) samples[i] = static_cast<int16_t>((i * (dye + seed) * 37 + seed * 11) % 2000);
        b.Shorts("DATA", 8 + dye, samples);
    }
    b.Longs("SCAN", 1, {scans});
    std::string calls, qualities;
    for (int i = 0; i < bases; ++i) {
        calls += "ACGT"[(i * 7 + seed) % 4];
        const bool edge = i < 6 || i >= bases - 4;
        qualities += static_cast<char>(edge ? 4 : 30 + (i + seed) % 10);
    }
    b.Chars("PBAS", 2, calls);
    b.Bytes("PCON", 2, TD_TYPE_CHAR, qualities);
}

// The rows of a query, each row's columns joined by '|' (NULL as "NULL").
inline std::vector<std::string> Rows(const std::string& catalog, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(catalog.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << catalog;
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (c > 0) row += '|';
                const unsigned char* text = sqlite3_column_text(stmt, c);
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

inline std::string One(const std::string& catalog, const std::string& sql) {
    std::vector<std::string> rows = Rows(catalog, sql);
    return rows.empty() ? std::string("(none)") : rows.front();
}

}  // namespace dz::test

#endif
