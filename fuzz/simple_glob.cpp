// Wildcard patterns from the input over a fixed scratch folder, checked
// against a model: a plain matcher over the folder's listing (with "." and
// ".."), the flags applied by hand. Every call adds exactly the names the
// model expects, sorted unless asked not to; reserved entries stay null and
// a copy of the list holds the same names.
//
// Input: a flag byte, a byte for the reserved count, then patterns
// separated by zero bytes, each taken relative to the scratch folder ("..",
// which would leave it, is changed to "._").
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dorovodoz/util/simple_glob.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

// A folder with a few files, made once for the whole run (its name kept on
// the heap so that the clean-up at exit still finds it).
const std::string& Scratch() {
    static const std::string* folder = [] {
        char name[] = "/tmp/dz-fuzz-glob-XXXXXX";
        if (!mkdtemp(name)) return new std::string();
        std::string f = name;
        for (const char* file : {"a.fsa", "B.fsa", "c.txt", "ab", "a b.fsa", ".hidden", "x[1].fsa", "q?", "star*",
                                 "\xc3\xa9t\xc3\xa9.fsa", "sub/d.fsa", "sub/E.FSA", "Sub2/.keep"}) {
            std::string path = f + "/" + file;
            size_t slash = path.rfind('/');
            mkdir(path.substr(0, slash).c_str(), 0700);
            if (FILE* out = std::fopen(path.c_str(), "w")) std::fclose(out);
        }
        if (symlink("missing-target", (f + "/dangling").c_str()) != 0) return new std::string();
        std::atexit([] { std::filesystem::remove_all(Scratch()); });
        return new std::string(f);
    }();
    return *folder;
}

// '*' any run, '?' one byte, anything else itself.
bool Matches(const std::string& pattern, const std::string& name) {
    std::vector<bool> row(name.size() + 1, false), next(name.size() + 1);
    row[0] = true;
    for (char p : pattern) {
        std::fill(next.begin(), next.end(), false);
        for (size_t j = 0; j <= name.size(); ++j) {
            if (!row[j]) continue;
            if (p == '*') {
                for (size_t k = j; k <= name.size(); ++k) next[k] = true;
                break;
            }
            if (j < name.size() && (p == '?' || p == name[j])) next[j + 1] = true;
        }
        row.swap(next);
    }
    return row[name.size()];
}

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names one Add of pattern is expected to append, in no particular order.
std::vector<std::string> Expected(const std::string& pattern, unsigned flags, int* result) {
    std::vector<std::pair<std::string, bool>> found;  // name, is a directory
    if (pattern.find_first_of("*?") == std::string::npos) {
        struct stat st;
        if (stat(pattern.c_str(), &st) == 0)
            found.emplace_back(pattern, S_ISDIR(st.st_mode));
        else if (lstat(pattern.c_str(), &st) == 0)
            found.emplace_back(pattern, false);
    } else {
        size_t sep = pattern.find_last_of("/\\");
        std::string prefix = sep == std::string::npos ? std::string() : pattern.substr(0, sep + 1);
        std::string name = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
        std::replace(prefix.begin(), prefix.end(), '\\', '/');
        if (DIR* dir = opendir(prefix.empty() ? "." : prefix.c_str())) {
            while (const dirent* entry = readdir(dir))
                if (Matches(name, entry->d_name))
                    found.emplace_back(prefix + entry->d_name, IsDir(prefix + entry->d_name));
            closedir(dir);
        }
    }
    *result = 0;
    std::vector<std::string> names;
    if (found.empty()) {
        if (!(flags & GLOBF_ADD_UNMATCHED))
            *result = GLOBERR_NO_MATCH;
        else if (!(flags & GLOBF_DIRS_ONLY))
            names.push_back(pattern);
        return names;
    }
    for (const auto& [name, dir] : found) {
        if ((flags & GLOBF_DIRS_ONLY) && !dir) continue;
        if ((flags & GLOBF_FILES_ONLY) && dir) continue;
        std::string last = name.substr(name.find_last_of("/\\") + 1);
        if ((flags & GLOBF_SKIP_DOTS) && dir && (last == "." || last == "..")) continue;
        names.push_back(dir && (flags & GLOBF_MARK_DIRS) ? name + "/" : name);
    }
    return names;
}

bool SortedNoCase(const char* a, const char* b) {
    int c = CSimpleGlobUtil::StrCaseCmp(a, b);
    return c != 0 ? c < 0 : std::strcmp(a, b) < 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& scratch = Scratch();
    if (scratch.empty()) return 0;
    dz::fuzz::ByteReader in(data, size);
    const unsigned flags = in.U8() & 0xEE;
    const int reserved = in.U8() % 4;
    const std::vector<uint8_t> rest = in.Rest();

    std::vector<std::string> patterns(1);
    for (uint8_t c : rest) {
        if (c == 0)
            patterns.emplace_back();
        else
            patterns.back() += static_cast<char>(c);
    }
    if (patterns.size() > 16) patterns.resize(16);

    CSimpleGlob glob(flags, reserved);
    std::vector<std::string> all;
    for (std::string& p : patterns) {
        for (size_t at; (at = p.find("..")) != std::string::npos;) p[at + 1] = '_';
        p = scratch + "/" + p;
        int want = 0;
        std::vector<std::string> expected = Expected(p, flags, &want);
        const int before = glob.FileCount();
        Require(glob.Add(p.c_str()) == want, "Add result as expected");
        std::vector<std::string> added;
        for (int i = before; i < glob.FileCount(); ++i) added.emplace_back(glob.File(i));
        if (!(flags & GLOBF_NO_SORT)) {
            for (int i = before + 1; i < glob.FileCount(); ++i)
                Require(!SortedNoCase(glob.File(i), glob.File(i - 1)), "a pattern's names are sorted");
        }
        std::sort(added.begin(), added.end());
        std::sort(expected.begin(), expected.end());
        Require(added == expected, "the names expected are added");
        all.insert(all.end(), added.begin(), added.end());
    }

    Require(glob.FileCount() == reserved + static_cast<int>(all.size()), "file count");
    for (int i = 0; i < reserved; ++i) Require(glob.File(i) == nullptr, "reserved entries stay null");
    Require(glob.File(-1) == nullptr && glob.File(glob.FileCount()) == nullptr, "out of range");
    CSimpleGlob copy(glob);
    char** files = copy.Files();
    Require(copy.FileCount() == glob.FileCount(), "a copy holds as many entries");
    for (int i = reserved; i < glob.FileCount(); ++i)
        Require(files && std::strcmp(files[i], glob.File(i)) == 0, "a copy holds the same names");
    return 0;
}
