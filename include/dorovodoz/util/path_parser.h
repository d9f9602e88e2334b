// A file path kept together with its parts: drive, directory, file name,
// extension, and the two combinations derived from them (file name with
// extension, drive with directory). Changing any part rebuilds the others,
// so the parts and the full path always agree.
//
// Splitting recognises both '/' and '\\' as directory separators; a path
// whose second character is ':' starts with a drive ("C:"). Rebuilding
// joins a directory that lacks a trailing separator with '/'.
#ifndef DOROVODOZ_UTIL_PATH_PARSER_H
#define DOROVODOZ_UTIL_PATH_PARSER_H

#include <cstddef>
#include <string>

#include "dorovodoz/export.h"

class DOROVODOZ_API PathParser {
public:
    // Length limits of the parts taken from a split path, and of the
    // rebuilt full path. Longer parts are cut to these lengths.
    static constexpr std::size_t kMaxDrive = 2;
    static constexpr std::size_t kMaxDir = 255;
    static constexpr std::size_t kMaxFname = 255;
    static constexpr std::size_t kMaxExt = 255;
    static constexpr std::size_t kMaxPath = 259;

    PathParser();
    // Splits the path as path(const char*) does; null is an empty path.
    PathParser(const char* path);
    PathParser(const PathParser& other);
    PathParser& operator=(const PathParser& other);
    virtual ~PathParser();

    const std::string& path() const { return m_path; }
    const std::string& drive() const { return m_drive; }
    const std::string& dir() const { return m_dir; }
    const std::string& fname() const { return m_fname; }
    const std::string& ext() const { return m_ext; }
    const std::string& fname_with_ext() const { return m_fname_with_ext; }
    const std::string& path_only() const { return m_path_only; }

    // Each setter replaces its part(s) and rebuilds the path. A null
    // argument counts as an empty text.
    void path(const char* fullPath);  // splits into drive, dir, fname, ext
    void drive(const char* drive);
    void dir(const char* dir);
    void fname(const char* fname);
    void ext(const char* ext);
    void fname_with_ext(const char* nameWithExt);  // splits at the last '.'

private:
    void make_path();

    std::string m_path;
    std::string m_drive;
    std::string m_dir;
    std::string m_fname;
    std::string m_ext;
    std::string m_fname_with_ext;
    std::string m_path_only;
};

#endif
