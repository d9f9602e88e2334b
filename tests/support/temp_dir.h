// Test helpers: a private temporary folder and scoped environment values.
#ifndef DOROVODOZ_TESTS_SUPPORT_TEMP_DIR_H
#define DOROVODOZ_TESTS_SUPPORT_TEMP_DIR_H

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// A fresh folder under $DZ_TEST_TMP (or /tmp), removed with its contents.
namespace dz::test {

class TempDir {
public:
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern is copied into a writable,
    // nul-terminated buffer. When mkdtemp fails the path stays empty and ok() is false; a failing
    // create_directories throws instead.
    TempDir() {
        const char* base = std::getenv("DZ_TEST_TMP");
        std::string root = (base && *base) ? base : "/tmp";
        std::filesystem::create_directories(root);
        std::string pattern = root + "/dz-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) != nullptr) m_path = buf.data();
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor; nothing
    // is removed when creation failed.
    ~TempDir() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    // Copies are refused because each would remove the same folder when it ends.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets (or unsets, with a null value) an environment variable and puts the
// old value back at the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The optional tells an unset variable from one set to an empty string, so the destructor
        // restores either exactly.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    // Copies are refused because each would restore the old value again when it ends.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Binary and truncating, so the file holds exactly these bytes; a failed open or write is not
// reported.
inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// A file that cannot be opened gives an empty string.
inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// True for any entry stat can reach, folders included; stat follows links, so a link to nothing
// counts as absent.
inline bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace dz::test

#endif
