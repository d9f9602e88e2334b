// The settings file: parsing, key handles, value reads and writes.
#include "dorovodoz/platform/settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/filelock.h"
#include "platform/fs.h"

// MakeKey allocates these handles. KeyPath and DzRegCloseKey accept one only while its magic
// matches, and closing sets magic to zero before the delete.
struct DzRegKeyTag {
    std::uint32_t magic;
    std::string path;  // canonical: root name, then '\'-joined components
};

namespace {

constexpr std::uint32_t kKeyMagic = 0x4b65795au;

// The two tables share one order: entry i of each names the same root, and i is also the offset of
// that predefined root handle from 0x80000000 in RootName.
const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
const char* const kRootShortNames[] = {"HKCR", "HKCU", "HKLM", "HKU"};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    // Only blanks, tabs and carriage returns are trimmed, so files with CRLF line ends parse the
    // same as LF files.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Split a key path on either separator, dropping empty components.
std::vector<std::string> SplitKey(const std::string& s) {
    // For example, "HKCU\Software//X " gives HKCU, Software and X. Components are trimmed, and a
    // component that is empty after trimming is dropped.
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == '\\' || c == '/') {
            if (!Trim(cur).empty()) parts.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!Trim(cur).empty()) parts.push_back(Trim(cur));
    return parts;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string r;
    for (const auto& p : parts) {
        if (!r.empty()) r += '\\';
        r += p;
    }
    return r;
}

// Canonical form of a section header, with its root spelled out; empty
// when the header does not start with a known root.
std::string CanonicalSection(const std::string& header) {
    // For example, "hkcu/Software" becomes "HKEY_CURRENT_USER\Software". Only the root is
    // rewritten, and the case of the other components is kept.
    std::vector<std::string> parts = SplitKey(header);
    if (parts.empty()) return std::string();
    std::string root = Lower(parts[0]);
    for (int i = 0; i < 4; ++i) {
        if (root == Lower(kRootNames[i]) || root == Lower(kRootShortNames[i])) {
            parts[0] = kRootNames[i];
            return Join(parts);
        }
    }
    return std::string();
}

const char* RootName(HKEY key) {
    auto v = reinterpret_cast<std::uintptr_t>(key);
    // The four predefined roots are the handle values 0x80000000 to 0x80000003, not pointers, and
    // they map to names by their offset.
    if (v >= 0x80000000u && v <= 0x80000003u) return kRootNames[v - 0x80000000u];
    return nullptr;
}

// Path of a handle, or false for an invalid one.
bool KeyPath(HKEY key, std::string* path) {
    if (key == nullptr) return false;
    if (const char* root = RootName(key)) {
        *path = root;
        return true;
    }
    if (key->magic != kKeyMagic) return false;
    *path = key->path;
    return true;
}

struct Section {
    std::string name;  // canonical
    std::vector<std::pair<std::string, std::string>> values;
};

// Lines that follow a header with an unknown root are skipped until the next valid header.
// Repeated sections are kept as separate entries, and lines without '=' are ignored. A value
// quoted at both ends loses exactly one pair of quotes, so `"  a "` reads as `  a `.
std::vector<Section> ParseSettings(const std::string& text) {
    std::vector<Section> sections;
    Section* current = nullptr;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t[0] == '[') {
            // When the header has no closing bracket, everything after '[' is taken as the section
            // name.
            size_t close = t.rfind(']');
            std::string canon =
                CanonicalSection(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            if (canon.empty()) {
                current = nullptr;
                continue;
            }
            sections.push_back(Section{canon, {}});
            current = &sections.back();
            continue;
        }
        if (current == nullptr) continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string name = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        current->values.emplace_back(name, value);
    }
    return sections;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    *text = ss.str();
    return true;
}

std::vector<Section> LoadSettings() {
    std::string text;
    // A missing or unreadable file gives no sections, so every key below a root then reads as
    // absent.
    if (!ReadWholeFile(DzSettingsFilePath().str(), &text)) return {};
    return ParseSettings(text);
}

// Comparison ignores case. A key also exists when only a section below it does:
// HKEY_CURRENT_USER\A exists if only [HKCU\A\B] is in the file.
bool KeyExists(const std::vector<Section>& sections, const std::string& path) {
    if (SplitKey(path).size() == 1) return true;  // a root always exists
    std::string want = Lower(path);
    for (const auto& s : sections) {
        std::string have = Lower(s.name);
        if (have == want) return true;
        if (have.size() > want.size() && have.compare(0, want.size(), want) == 0 && have[want.size()] == '\\')
            return true;
    }
    return false;
}

// The value of name under path; the last definition wins.
bool FindValue(const std::vector<Section>& sections, const std::string& path, const char* valueName,
               std::string* value) {
    std::string want = Lower(path);
    // A null or empty value name means "@". Because the loops go through every duplicate section,
    // the last matching line in the file wins.
    std::string name = Lower(valueName && *valueName ? valueName : "@");
    bool found = false;
    for (const auto& s : sections) {
        if (Lower(s.name) != want) continue;
        for (const auto& nv : s.values) {
            if (Lower(nv.first) == name) {
                *value = nv.second;
                found = true;
            }
        }
    }
    return found;
}

long MakeKey(const std::string& path, HKEY* result) {
    // The caller owns the handle and must release it with DzRegCloseKey.
    auto* k = new DzRegKeyTag{kKeyMagic, path};
    *result = k;
    return DZ_REG_SUCCESS;
}

// The folders above the settings file, private to the user.
bool MakeParentDirs(const std::string& file) {
    const size_t slash = file.rfind('/');
    // When the path has no slash, or only a leading one, there is no folder to create.
    if (slash == std::string::npos || slash == 0) return true;
    return dz::platform::MakeDirectories(file.substr(0, slash), 0700) == 0;
}

std::string QuoteIfNeeded(const std::string& v) {
    // ParseSettings trims values and strips one pair of quotes, so quoting here makes values read
    // back unchanged. " a" is written as `" a"`, and `"x"` is written as `""x""`, which reads back
    // as `"x"`.
    if (v.empty()) return v;
    if (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t' || v.front() == '"')
        return "\"" + v + "\"";
    return v;
}

// Rewrite the settings file with one value set (or only the section
// added when valueName is null). Serialised between processes by a lock
// on a companion file; the new text replaces the old one atomically.
long WriteSetting(const std::string& keyPath, const char* valueName, const char* value) {
    const std::string file = DzSettingsFilePath().str();
    if (!MakeParentDirs(file)) return DZ_REG_WRITE_FAILED;
    // The lock sits on a separate file because the settings file itself is replaced by rename
    // below.
    const std::string lockName = file + ".lock";
    int lockFd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return DZ_REG_WRITE_FAILED;
    // If the lock cannot be taken, the call reports a write failure and the settings file is left
    // untouched.
    if (dz::platform::LockFile(lockFd, true, 10000) != 0) {
        ::close(lockFd);
        return DZ_REG_WRITE_FAILED;
    }

    std::string text;
    // A missing file is treated as empty text, so the first write creates the file.
    ReadWholeFile(file, &text);
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    const std::string want = Lower(keyPath);
    // A null valueName means only the section is wanted; an empty one means the "@" value.
    const std::string name = valueName ? (*valueName ? valueName : "@") : "";
    // Find the last section with this name and the value line in it.
    long sectionStart = -1, sectionEnd = -1, valueLine = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string t = Trim(lines[i]);
        if (!t.empty() && t[0] == '[') {
            size_t close = t.rfind(']');
            std::string canon =
                CanonicalSection(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            if (!canon.empty() && Lower(canon) == want) {
                sectionStart = static_cast<long>(i);
                sectionEnd = static_cast<long>(lines.size());
                valueLine = -1;
            } else if (sectionStart >= 0 && sectionEnd == static_cast<long>(lines.size())) {
                sectionEnd = static_cast<long>(i);
            }
            continue;
        }
        if (sectionStart >= 0 && sectionEnd == static_cast<long>(lines.size()) && valueName) {
            size_t eq = t.find('=');
            // When the name appears more than once in the section, the last line with it is the
            // one replaced.
            if (eq != std::string::npos && Lower(Trim(t.substr(0, eq))) == Lower(name))
                valueLine = static_cast<long>(i);
        }
    }
    if (valueName) {
        // A null value is written as an empty one.
        std::string newLine = name + "=" + QuoteIfNeeded(value ? value : "");
        if (valueLine >= 0) {
            lines[static_cast<size_t>(valueLine)] = newLine;
        } else if (sectionStart >= 0) {
            // After the section's last non-blank line.
            long at = sectionEnd;
            while (at - 1 > sectionStart && Trim(lines[static_cast<size_t>(at - 1)]).empty()) --at;
            lines.insert(lines.begin() + at, newLine);
        } else {
            // A blank line separates a new section from earlier text. The header is written from
            // keyPath, which has its root already spelled out in full.
            if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
            lines.push_back("[" + keyPath + "]");
            lines.push_back(newLine);
        }
    } else if (sectionStart < 0) {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
        lines.push_back("[" + keyPath + "]");
    }

    std::string out;
    for (const auto& l : lines) out += l + "\n";
    const std::string tmp = file + ".tmp";
    long rc = DZ_REG_SUCCESS;
    {
        // When writing the temporary file or the rename fails, the temporary file is removed and
        // the old settings file stays as it was.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << out;
        f.flush();
        if (!f) rc = DZ_REG_WRITE_FAILED;
    }
    if (rc == DZ_REG_SUCCESS && dz::platform::RenameReplacing(tmp.c_str(), file.c_str()) != 0) rc = DZ_REG_WRITE_FAILED;
    if (rc != DZ_REG_SUCCESS) dz::platform::RemoveFile(tmp.c_str());
    ::close(lockFd);
    return rc;
}

// The new path is the parent's path followed by the components of subKey. For example,
// HKEY_CURRENT_USER with "Software\X" becomes "HKEY_CURRENT_USER\Software\X".
long OpenOrCreate(HKEY parent, const char* subKey, HKEY* result, bool create) {
    if (result == nullptr) return DZ_REG_INVALID_PARAMETER;
    *result = nullptr;
    std::string base;
    if (!KeyPath(parent, &base)) return DZ_REG_INVALID_HANDLE;
    std::vector<std::string> parts = SplitKey(base);
    for (auto& p : SplitKey(subKey ? subKey : "")) parts.push_back(p);
    std::string path = Join(parts);
    // A bare root skips reading the file. A missing key either fails or gets an empty section
    // header written before its handle is made.
    if (parts.size() > 1 && !KeyExists(LoadSettings(), path)) {
        if (!create) return DZ_REG_NOT_FOUND;
        long rc = WriteSetting(path, nullptr, nullptr);
        if (rc != DZ_REG_SUCCESS) return rc;
    }
    return MakeKey(path, result);
}

}  // namespace

CString DzSettingsFilePath() {
    // An explicit override is used first, then the user's config folder. Without either, the home
    // folder from the user database is used, or the current folder when that is empty, followed by
    // "/.config".
    std::string explicitPath = dz::platform::SettingsFileOverride();
    if (!explicitPath.empty()) return CString(explicitPath);
    std::string config = dz::platform::UserConfigFolder();
    if (config.empty()) {
        // No HOME: the home folder of the user database.
        struct passwd* pw = getpwuid(getuid());
        std::string home = pw && pw->pw_dir ? pw->pw_dir : "";
        config = (home.empty() ? std::string(".") : home) + "/.config";
    }
    return CString(config + "/dorovodoz/settings.ini");
}

long DzRegOpenKey(HKEY parent, const char* subKey, HKEY* result) { return OpenOrCreate(parent, subKey, result, false); }

long DzRegCreateKey(HKEY parent, const char* subKey, HKEY* result) {
    return OpenOrCreate(parent, subKey, result, true);
}

long DzRegCloseKey(HKEY key) {
    if (key == nullptr) return DZ_REG_INVALID_HANDLE;
    // Root handles were never allocated, so closing one does nothing.
    if (RootName(key)) return DZ_REG_SUCCESS;
    if (key->magic != kKeyMagic) return DZ_REG_INVALID_HANDLE;
    key->magic = 0;
    delete key;
    return DZ_REG_SUCCESS;
}

long DzRegQueryString(HKEY key, const char* valueName, char* buffer, unsigned long* size) {
    std::string path;
    if (!KeyPath(key, &path)) return DZ_REG_INVALID_HANDLE;
    // A null buffer is allowed only with *size 0, which works as a size query that returns
    // DZ_REG_MORE_DATA.
    if (size == nullptr || (buffer == nullptr && *size > 0)) return DZ_REG_INVALID_PARAMETER;
    // The buffer is emptied first, so a call that fails afterwards leaves an empty string in it.
    if (buffer && *size > 0) buffer[0] = '\0';
    std::string value;
    if (!FindValue(LoadSettings(), path, valueName, &value)) return DZ_REG_NOT_FOUND;
    // The needed size includes the terminator: the value "abc" needs 4, so with *size 3 the call
    // returns DZ_REG_MORE_DATA and sets *size to 4.
    unsigned long need = static_cast<unsigned long>(value.size()) + 1;
    if (need > *size) {
        *size = need;
        return DZ_REG_MORE_DATA;
    }
    std::memcpy(buffer, value.c_str(), need);
    *size = need;
    return DZ_REG_SUCCESS;
}

long DzRegQueryInt(HKEY key, const char* valueName, long* value) {
    std::string path;
    if (!KeyPath(key, &path)) return DZ_REG_INVALID_HANDLE;
    if (value == nullptr) return DZ_REG_INVALID_PARAMETER;
    std::string text;
    if (!FindValue(LoadSettings(), path, valueName, &text)) return DZ_REG_NOT_FOUND;
    text = Trim(text);
    if (text.empty()) return DZ_REG_INVALID_PARAMETER;
    errno = 0;
    char* end = nullptr;
    // Base 0 accepts prefixes: "0x10" reads as 16 and "010" as 8. Trailing text such as "12abc",
    // or a number out of range, gives DZ_REG_INVALID_PARAMETER.
    long v = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0') return DZ_REG_INVALID_PARAMETER;
    *value = v;
    return DZ_REG_SUCCESS;
}

long DzRegSetString(HKEY key, const char* valueName, const char* value) {
    std::string path;
    if (!KeyPath(key, &path)) return DZ_REG_INVALID_HANDLE;
    if (SplitKey(path).size() < 2) return DZ_REG_INVALID_PARAMETER;  // no values on a bare root
    std::string v = value ? value : "";
    std::string n = valueName ? valueName : "";
    // A line break in the value, or a line break, '=' or bracket in the name, would split or
    // misread the line when the file is parsed again.
    if (v.find_first_of("\r\n") != std::string::npos || n.find_first_of("\r\n=[]") != std::string::npos)
        return DZ_REG_INVALID_PARAMETER;
    return WriteSetting(path, n.c_str(), v.c_str());
}

long DzGetInstrumentSettingInt(const char* name, long defaultValue) {
    HKEY key = nullptr;
    // Any failure, whether a missing key, a missing value or text that is not a number, gives the
    // default. The key is closed on every path that opened it.
    if (DzRegOpenKey(HKEY_CURRENT_USER, DZ_INSTRUMENT_SETTINGS_KEY, &key) != DZ_REG_SUCCESS) return defaultValue;
    long v = defaultValue;
    if (DzRegQueryInt(key, name, &v) != DZ_REG_SUCCESS) v = defaultValue;
    DzRegCloseKey(key);
    return v;
}

bool DzSetInstrumentSettingInt(const char* name, long value) {
    HKEY key = nullptr;
    // The key is created when missing, and the number is stored as a decimal string.
    if (DzRegCreateKey(HKEY_CURRENT_USER, DZ_INSTRUMENT_SETTINGS_KEY, &key) != DZ_REG_SUCCESS) return false;
    bool ok = DzRegSetString(key, name, std::to_string(value).c_str()) == DZ_REG_SUCCESS;
    DzRegCloseKey(key);
    return ok;
}

long DzGetSystemRunLogCounter() { return DzGetInstrumentSettingInt(DZ_SETTING_SYSTEM_RUN_LOG_COUNTER, 0); }

// When these settings are absent, both of these flags default to on, while the run log counter
// above defaults to 0.
bool DzGetUniformityCorrection() { return DzGetInstrumentSettingInt(DZ_SETTING_UNIFORMITY_CORRECTION, 1) != 0; }

bool DzGetRingXTalkUsed() { return DzGetInstrumentSettingInt(DZ_SETTING_RING_XTALK_USED, 1) != 0; }
