/*
 * Splits a path into drive, directory, file name and extension and joins them back. path() fills
 * all four parts from one string, and each setter replaces one part. All of them end in
 * make_path(), which recomputes the joined path, the name with extension and the drive with
 * directory, so these never lag behind the parts.
 */
#include "dorovodoz/util/path_parser.h"

namespace {

const char* orEmpty(const char* s) { return s ? s : ""; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string limited(std::string s, std::size_t maxLen) {
    if (s.size() > maxLen) s.resize(maxLen);
    return s;
}

}  // namespace

PathParser::PathParser() = default;

PathParser::PathParser(const char* fullPath) { path(fullPath); }

PathParser::PathParser(const PathParser& other) = default;

PathParser& PathParser::operator=(const PathParser& other) = default;

PathParser::~PathParser() = default;

// Worked through, "C:\a\b.txt" gives drive "C:", directory "\a\", name "b" and extension ".txt";
// "file.tar.gz" gives name "file.tar" and extension ".gz".
void PathParser::path(const char* fullPath) {
    const std::string s = orEmpty(fullPath);
    std::size_t pos = 0;

    m_drive.clear();
    if (s.size() >= 2 && s[1] == ':') {
        m_drive = s.substr(0, 2);
        pos = 2;
    }

    m_dir.clear();
    const std::size_t sep = s.find_last_of("/\\");
    // A separator before pos lies inside the two drive characters and does not start a directory.
    if (sep != std::string::npos && sep >= pos) {
        m_dir = limited(s.substr(pos, sep + 1 - pos), kMaxDir);
        pos = sep + 1;
    }

    // The extension runs from the last '.' of the file part to its end.
    const std::string file = s.substr(pos);
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos) {
        m_fname = limited(file, kMaxFname);
        m_ext.clear();
    } else {
        m_fname = limited(file.substr(0, dot), kMaxFname);
        m_ext = limited(file.substr(dot), kMaxExt);
    }
    make_path();
}

void PathParser::drive(const char* drive) {
    m_drive = orEmpty(drive);
    make_path();
}

void PathParser::dir(const char* dir) {
    m_dir = orEmpty(dir);
    make_path();
}

void PathParser::fname(const char* fname) {
    m_fname = orEmpty(fname);
    make_path();
}

void PathParser::ext(const char* ext) {
    m_ext = orEmpty(ext);
    make_path();
}

void PathParser::fname_with_ext(const char* nameWithExt) {
    const std::string s = orEmpty(nameWithExt);
    const std::size_t dot = s.rfind('.');
    // dot > 0 keeps a leading dot in the name: ".bashrc" becomes the whole name here, while path()
    // makes it the extension.
    if (dot != std::string::npos && dot > 0) {
        m_fname = s.substr(0, dot);
        m_ext = s.substr(dot);
    } else {
        // No extension in the argument: the current one stays.
        m_fname = s;
    }
    make_path();
}

void PathParser::make_path() {
    std::string p;
    if (!m_drive.empty()) {
        // Only the first character of m_drive is written, then ':'; path_only() uses m_drive as
        // stored.
        p += m_drive[0];
        p += ':';
    }
    if (!m_dir.empty()) {
        p += m_dir;
        if (!isSeparator(m_dir.back())) p += '/';
    }
    p += m_fname;
    if (!m_ext.empty()) {
        if (m_ext[0] != '.') p += '.';
        p += m_ext;
    }
    // Only the joined path is cut to kMaxPath. After ext("txt") on name "b", the path reads
    // "b.txt" but fname_with_ext is "btxt".
    m_path = limited(std::move(p), kMaxPath);

    // The combinations are plain concatenations, nothing inserted.
    m_fname_with_ext = m_fname + m_ext;
    m_path_only = m_drive + m_dir;
}
