// Test helpers: a private temporary folder and scoped environment values.
#ifndef DOROVODOZ_TESTS_PLATFORM_TEMP_DIR_H
#define DOROVODOZ_TESTS_PLATFORM_TEMP_DIR_H

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// A fresh folder under $DZ_TEST_TMP (or /tmp), removed with its contents.
class DzTempDir {
public:
    DzTempDir() {
        const char* base = std::getenv("DZ_TEST_TMP");
        std::string root = (base && *base) ? base : "/tmp";
        std::filesystem::create_directories(root);
        std::string pattern = root + "/dz-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) != nullptr) path_ = buf.data();
    }
    ~DzTempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    DzTempDir(const DzTempDir&) = delete;
    DzTempDir& operator=(const DzTempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets (or unsets, with a null value) an environment variable and puts the
// old value back at the end of the scope.
class DzScopedEnv {
public:
    DzScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    DzScopedEnv(const char* name, const std::string& value) : DzScopedEnv(name, value.c_str()) {}
    ~DzScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1); else ::unsetenv(name_.c_str());
    }
    DzScopedEnv(const DzScopedEnv&) = delete;
    DzScopedEnv& operator=(const DzScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline void DzWriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

inline std::string DzReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool DzFileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

#endif
