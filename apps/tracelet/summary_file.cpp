/*
 * Writes the summary to a file or to standard output, flushing each line so that rows already
 * written survive an interruption; the first failed write or close is reported once, later ones
 * silently.
 */
#include "summary_file.h"

#include <cerrno>

#include "dorovodoz/common/status.h"
#include "dorovodoz/export/exports.h"
#include "say.h"

bool SummaryFile::Open(const std::string& path) {
    m_path = path;
    m_file = path == "-" ? stdout : std::fopen(path.c_str(), "w");
    if (!m_file) {
        Say(path, std::string("cannot create the summary: ") + DzStatusText(errno));
        return false;
    }
    return Put(SummaryHeaderLine());
}

SummaryFile::~SummaryFile() {
    if (m_file && m_file != stdout) std::fclose(m_file);
}

bool SummaryFile::Put(const std::string& line) {
    // With no open file, writing does nothing and counts as success.
    if (!m_file) return true;
    if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size() || std::fflush(m_file) != 0) {
        // A short write may leave errno at 0; EIO is reported then.
        if (!m_failed) Say(m_path, std::string("cannot write the summary: ") + DzStatusText(errno != 0 ? errno : EIO));
        m_failed = true;
    }
    return !m_failed;
}

bool SummaryFile::Close() {
    bool ok = !m_failed;
    // Standard output is flushed by Put but never closed here.
    if (m_file && m_file != stdout && std::fclose(m_file) != 0) {
        if (ok) Say(m_path, std::string("cannot write the summary: ") + DzStatusText(errno));
        ok = false;
    }
    m_file = nullptr;
    return ok;
}
