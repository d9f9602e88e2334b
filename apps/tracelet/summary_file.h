// The batch summary: its header at once, then a row per input as each is
// done, so that an interrupted batch keeps the rows written.
#ifndef TRACELET_SUMMARY_FILE_H
#define TRACELET_SUMMARY_FILE_H

#include <cstdio>
#include <string>

class SummaryFile {
public:
    SummaryFile() = default;
    SummaryFile(const SummaryFile&) = delete;
    SummaryFile& operator=(const SummaryFile&) = delete;
    ~SummaryFile();

    // Creates the file ("-": standard output) and writes the header line;
    // false, after saying why, when it cannot.
    bool Open(const std::string& path);
    // Writes one line; false once a write has failed (said once).
    bool Put(const std::string& line);
    // False when a write or the close failed (said once).
    bool Close();

private:
    std::string m_path;
    FILE* m_file = nullptr;
    bool m_failed = false;
};

#endif
