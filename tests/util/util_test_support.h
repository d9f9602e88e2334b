// Helpers shared by the utility tests: a scratch directory and a mutable
// argument vector.
#ifndef DZ_TESTS_UTIL_TEST_SUPPORT_H
#define DZ_TESTS_UTIL_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace dz::test {

// A fresh directory under $DZ_TEST_TMP (or the system temporary folder),
// removed with everything in it when the object goes.
class TempDir {
public:
    TempDir() {
        std::error_code ec;
        std::string base;
        if (const char* env = std::getenv("DZ_TEST_TMP"); env && *env) {
            std::filesystem::create_directories(env, ec);
            base = env;
        } else {
            base = std::filesystem::temp_directory_path(ec).string();
        }
        std::string pattern = base + "/dzutilXXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (char* made = ::mkdtemp(buf.data()))
            m_path = made;
        else
            ADD_FAILURE() << "cannot create a scratch directory under " << base;
    }
    ~TempDir() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

    void file(const std::string& rel) const { std::ofstream(*this / rel) << "x"; }
    void dir(const std::string& rel) const { std::filesystem::create_directories(*this / rel); }

private:
    std::string m_path;
};

// An argument vector whose words can be modified in place, as main's are.
class ArgVector {
public:
    explicit ArgVector(const std::vector<std::string>& words) {
        for (const std::string& w : words) m_store.emplace_back(w.begin(), w.end()), m_store.back().push_back('\0');
        for (std::vector<char>& w : m_store) m_ptrs.push_back(w.data());
        m_ptrs.push_back(nullptr);
    }
    ArgVector(const ArgVector&) = delete;
    ArgVector& operator=(const ArgVector&) = delete;
    int argc() const { return static_cast<int>(m_store.size()); }
    char** argv() { return m_ptrs.data(); }
    // The words in their current order, as C strings.
    std::vector<std::string> words() const {
        std::vector<std::string> out;
        for (int n = 0; n < argc(); ++n) out.emplace_back(m_ptrs[n]);
        return out;
    }

private:
    std::vector<std::vector<char>> m_store;
    std::vector<char*> m_ptrs;
};

}  // namespace dz::test

#endif
