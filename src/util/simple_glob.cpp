/*
 * Expands file patterns into a list of names. The storage keeps one growable array of entry
 * pointers and one growable character buffer that holds every name back to back. While names are
 * added, the entries past the reserved slots are kept as offsets into the buffer, because growing
 * the buffer may move it; they become addresses only when the list is sorted or handed out.
 * AddPattern lists a directory, matches each name with SimpleGlobMatch, filters by the GLOBF flags
 * and sorts what that one pattern added, and CSimpleGlobTempl is the public face over these. A
 * later Add may move the buffer and leave pointers taken earlier from File() or Files() dangling.
 */
#include "dorovodoz/util/simple_glob.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "dorovodoz/util/path_parser.h"
#include "platform/fs.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool hasWildcard(const char* s) { return std::strpbrk(s, "*?") != nullptr; }

// "." or ".." as the last component of a name.
bool isDotName(const char* name) {
    // Scans to the last separator, so "src/.." counts as a dot name while "..x" and "a/.b" do not.
    const char* last = name;
    for (const char* p = name; *p; ++p) {
        if (isSeparator(*p)) last = p + 1;
    }
    return std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0;
}

// Splits a pattern into the directory to search (with its trailing
// separator; empty for the current directory) and the name pattern.
void splitPattern(const char* pattern, std::string& prefix, std::string& name) {
    const PathParser parts(pattern);
    prefix = parts.path_only();
    name = parts.fname_with_ext();
    if (prefix + name != pattern) {
        // A part was longer than the parser keeps: split the text itself.
        const std::string s = pattern;
        const std::size_t sep = s.find_last_of("/\\");
        prefix = sep == std::string::npos ? std::string() : s.substr(0, sep + 1);
        name = sep == std::string::npos ? s : s.substr(sep + 1);
    } else if (!prefix.empty() && !isSeparator(prefix.back())) {
        // A bare drive ("C:") is no directory here: it belongs to the name.
        name = prefix + name;
        prefix.clear();
    }
    // Both separators split the pattern; this file system knows only '/'.
    std::replace(prefix.begin(), prefix.end(), '\\', '/');
}

}  // namespace

// Whether name matches pattern, where '*' stands for any run of bytes and
// '?' for one byte; every other byte, '[' included, stands for itself.
// After a mismatch only the last '*' needs to take one more byte, so the
// match takes at most |pattern| * |name| steps.
bool SimpleGlobMatch(const char* pattern, const char* name) {
    // An empty name matches only an empty pattern or one made of '*' alone.
    const char* star = nullptr;    // the last '*' seen
    const char* resume = nullptr;  // where the name goes on after it
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern != '\0' && (*pattern == '?' || *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (star) {
            // The last '*' takes one more byte. For "a*c" against "abbc" the '*' first takes
            // nothing and 'c' fails on 'b', then it takes "b" and fails again, then it takes "bb"
            // and 'c' matches.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// ---------------------------------------------------------------------------
// Storage

template <class SOCHAR>
CSimpleGlobImplWin<SOCHAR>::CSimpleGlobImplWin() = default;

// Both blocks come from realloc, so free releases them; the targets of the reserved slots belong
// to the caller and are not freed.
template <class SOCHAR>
CSimpleGlobImplWin<SOCHAR>::~CSimpleGlobImplWin() {
    std::free(m_entries);
    std::free(m_buffer);
}

template <class SOCHAR>
int CSimpleGlobImplWin<SOCHAR>::InitList(unsigned flags, int reserved) {
    // Resets the list without freeing, so capacity from earlier use is kept and reused.
    m_flags = flags;
    m_entryCount = 0;
    m_bufferUsed = 0;
    m_entriesAreOffsets = true;
    m_reserved = 0;
    // Reserved slots are null entries counted in FileCount: Init(flags, 2) followed by one match
    // gives FileCount() 3, with the match at index 2.
    if (reserved > 0) {
        if (!GrowEntries(reserved)) return GLOBERR_MEMORY;
        std::fill(m_entries, m_entries + reserved, nullptr);
        m_reserved = reserved;
        m_entryCount = reserved;
    }
    return 0;
}

template <class SOCHAR>
int CSimpleGlobImplWin<SOCHAR>::CopyList(const CSimpleGlobImplWin& other) {
    // Both blocks are grown before any field changes, so on GLOBERR_MEMORY the counts and flags
    // stay as they were. The prefix and search scratch are not copied.
    if (other.m_entryCount > 0 && !GrowEntries(other.m_entryCount)) return GLOBERR_MEMORY;
    if (other.m_bufferUsed > 0 && !GrowBuffer(other.m_bufferUsed)) return GLOBERR_MEMORY;
    m_flags = other.m_flags;
    m_reserved = other.m_reserved;
    m_entryCount = other.m_entryCount;
    m_bufferUsed = other.m_bufferUsed;
    if (m_bufferUsed > 0) std::memcpy(m_buffer, other.m_buffer, m_bufferUsed * sizeof(SOCHAR));
    // Reserved entries are the caller's pointers and are copied as they
    // are; the names are stored here as offsets into our own buffer.
    std::copy(other.m_entries, other.m_entries + other.m_reserved, m_entries);
    for (int n = other.m_reserved; n < other.m_entryCount; ++n) {
        // other is const, so its entries are read in whichever form it holds them and turned into
        // offsets here without converting other itself.
        const std::uintptr_t offset = other.m_entriesAreOffsets
                                          ? reinterpret_cast<std::uintptr_t>(other.m_entries[n])
                                          : static_cast<std::uintptr_t>(other.m_entries[n] - other.m_buffer);
        m_entries[n] = reinterpret_cast<SOCHAR*>(offset);
    }
    m_entriesAreOffsets = true;
    return 0;
}

template <class SOCHAR>
bool CSimpleGlobImplWin<SOCHAR>::GrowEntries(int needed) {
    // Doubles from 32, or from the current capacity, until the needed count fits: for needed 70 it
    // goes 32, 64, 128. It gives up before the int would overflow, and after a failed realloc the
    // old block and capacity stay.
    if (needed <= m_entryCapacity) return true;
    int capacity = m_entryCapacity > 0 ? m_entryCapacity : 32;
    while (capacity < needed) {
        if (capacity > INT_MAX / 2) return false;
        capacity *= 2;
    }
    void* grown = std::realloc(m_entries, static_cast<std::size_t>(capacity) * sizeof(SOCHAR*));
    if (!grown) return false;
    m_entries = static_cast<SOCHAR**>(grown);
    m_entryCapacity = capacity;
    return true;
}

template <class SOCHAR>
bool CSimpleGlobImplWin<SOCHAR>::GrowBuffer(std::size_t needed) {
    if (needed <= m_bufferCapacity) return true;
    // The same doubling, starting at 1024 characters; the limit keeps capacity * sizeof(SOCHAR)
    // within size_t.
    std::size_t capacity = m_bufferCapacity > 0 ? m_bufferCapacity : 1024;
    while (capacity < needed) {
        if (capacity > SIZE_MAX / 2 / sizeof(SOCHAR)) return false;
        capacity *= 2;
    }
    void* grown = std::realloc(m_buffer, capacity * sizeof(SOCHAR));
    if (!grown) return false;
    m_buffer = static_cast<SOCHAR*>(grown);
    m_bufferCapacity = capacity;
    return true;
}

template <class SOCHAR>
void CSimpleGlobImplWin<SOCHAR>::UseOffsets() {
    // The flag records the current form, so a repeated call does nothing. Only entries past
    // m_reserved are converted, because reserved slots hold the caller's pointers.
    if (m_entriesAreOffsets) return;
    for (int n = m_reserved; n < m_entryCount; ++n)
        m_entries[n] = reinterpret_cast<SOCHAR*>(static_cast<std::uintptr_t>(m_entries[n] - m_buffer));
    m_entriesAreOffsets = true;
}

template <class SOCHAR>
void CSimpleGlobImplWin<SOCHAR>::UseAddresses() {
    if (!m_entriesAreOffsets) return;
    // Addresses are computed from the buffer's present position, which is why AppendName switches
    // back to offsets before any growth.
    for (int n = m_reserved; n < m_entryCount; ++n)
        m_entries[n] = m_buffer + reinterpret_cast<std::uintptr_t>(m_entries[n]);
    m_entriesAreOffsets = false;
}

template <class SOCHAR>
void CSimpleGlobImplWin<SOCHAR>::SortFrom(int first) {
    // The comparison reads the strings, so the entries must be addresses first. Only entries from
    // first onward are sorted, so names from earlier patterns keep their place.
    UseAddresses();
    std::sort(m_entries + first, m_entries + m_entryCount, [](const SOCHAR* a, const SOCHAR* b) {
        const int c = CSimpleGlobUtil::StrCaseCmp(a, b);
        // StrCaseCmp orders the names, and StrCmp breaks ties, so names that differ only in case
        // still get a fixed order.
        return c != 0 ? c < 0 : CSimpleGlobUtil::StrCmp(a, b) < 0;
    });
}

template <class SOCHAR>
int CSimpleGlobImplWin<SOCHAR>::AppendName(const SOCHAR* name, bool isDir) {
    // A filtered name returns 0, not an error, so callers cannot tell kept names from skipped
    // ones.
    if ((m_flags & GLOBF_DIRS_ONLY) && !isDir) return 0;
    if ((m_flags & GLOBF_FILES_ONLY) && isDir) return 0;
    if ((m_flags & GLOBF_SKIP_DOTS) && isDir && isDotName(name)) return 0;

    const std::size_t len = CSimpleGlobUtil::StrLen(name);
    // A directory gets a trailing '/' when GLOBF_MARK_DIRS is set, and that byte counts in the
    // space requested.
    const std::size_t mark = ((m_flags & GLOBF_MARK_DIRS) && isDir) ? 1 : 0;
    // Rejects lengths whose sum below could overflow size_t.
    if (m_bufferUsed > SIZE_MAX / 2 || len > SIZE_MAX / 2 - m_bufferUsed) return GLOBERR_MEMORY;

    UseOffsets();  // the buffer may move
    if (m_entryCount == INT_MAX || !GrowEntries(m_entryCount + 1)) return GLOBERR_MEMORY;
    if (!GrowBuffer(m_bufferUsed + len + mark + 1)) return GLOBERR_MEMORY;

    // The entry holds the offset where the name starts. With m_bufferUsed 10 and a marked
    // directory "src", the entry is 10, bytes 10..14 hold "src/" and a zero, and m_bufferUsed
    // becomes 15.
    m_entries[m_entryCount++] = reinterpret_cast<SOCHAR*>(static_cast<std::uintptr_t>(m_bufferUsed));
    SOCHAR* dst = m_buffer + m_bufferUsed;
    std::copy(name, name + len, dst);
    if (mark) dst[len] = static_cast<SOCHAR>('/');
    dst[len + mark] = 0;
    m_bufferUsed += len + mark + 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Directory search

template <class SOCHAR>
int CSimpleGlobImplWin<SOCHAR>::AddUnmatched(const SOCHAR* pattern) {
    // Without GLOBF_ADD_UNMATCHED a pattern that matched nothing is an error; with it, the pattern
    // text itself becomes an entry, taken as a file.
    if (!(m_flags & GLOBF_ADD_UNMATCHED)) return GLOBERR_NO_MATCH;
    return AppendName(pattern, false);  // skipped without error with GLOBF_DIRS_ONLY
}

template <class SOCHAR>
int CSimpleGlobImplWin<SOCHAR>::AddPattern(const SOCHAR* pattern) {
    static_assert(std::is_same_v<SOCHAR, char>, "the directory search works on narrow names");
    // A null pattern counts as no match and, unlike an unmatched pattern, is never added as text.
    if (!pattern) return GLOBERR_NO_MATCH;

    // A pattern with no '*' or '?' is one path: it is added exactly as given, with no listing or
    // prefix split.
    if (!hasWildcard(pattern)) {
        // One status for the common case; a dangling link still exists.
        dz::platform::PathStatus status;
        if (dz::platform::StatPath(pattern, &status) == 0) return AppendName(pattern, status.isDirectory);
        if (!dz::platform::PathExists(pattern)) return AddUnmatched(pattern);
        return AppendName(pattern, false);
    }

    std::string namePattern;
    // Only the name part is matched. Wildcards in the directory part are not expanded, because the
    // prefix goes to ListDirectory as plain text.
    splitPattern(pattern, m_prefix, namePattern);

    std::vector<dz::platform::DirectoryEntry> listing;
    // A directory that cannot be listed is treated as no match.
    if (dz::platform::ListDirectory(m_prefix.empty() ? "." : m_prefix.c_str(), &listing) != 0)
        return AddUnmatched(pattern);
    // The folder's own "." and "..", which the listing leaves out, come
    // first, where the system lists them.
    listing.insert(listing.begin(),
                   {dz::platform::DirectoryEntry{".", true}, dz::platform::DirectoryEntry{"..", true}});

    const int first = m_entryCount;
    bool found = false;
    int result = 0;
    for (const dz::platform::DirectoryEntry& entry : listing) {
        if (!SimpleGlobMatch(namePattern.c_str(), entry.name.c_str())) continue;
        // found is set before the flags are applied. A pattern whose matches are all filtered out
        // therefore returns 0 with nothing added: "*" with GLOBF_SKIP_DOTS in an empty directory
        // matches "." and "..", then drops both.
        found = true;
        m_search.name = entry.name;
        m_search.isDir = entry.isDirectory;
        m_scratch = m_prefix + m_search.name;
        result = AppendName(m_scratch.c_str(), m_search.isDir);
        // A failed append stops the scan; names added so far stay and are still sorted below.
        if (result != 0) break;
    }

    if (!found) return AddUnmatched(pattern);
    if (m_entryCount - first >= 2 && !(m_flags & GLOBF_NO_SORT)) SortFrom(first);
    return result;
}

// ---------------------------------------------------------------------------
// Public list

template <class SOCHAR>
CSimpleGlobTempl<SOCHAR>::CSimpleGlobTempl(unsigned flags, int reserved) {
    this->InitList(flags, reserved);
}

template <class SOCHAR>
CSimpleGlobTempl<SOCHAR>::CSimpleGlobTempl(const CSimpleGlobTempl& other) : CSimpleGlobImplWin<SOCHAR>() {
    // Starts from the default base and copies through CopyList. A constructor cannot return the
    // code, so a memory failure becomes std::bad_alloc.
    if (this->CopyList(other) != 0) throw std::bad_alloc();
}

template <class SOCHAR>
CSimpleGlobTempl<SOCHAR>& CSimpleGlobTempl<SOCHAR>::operator=(const CSimpleGlobTempl& other) {
    // On failure the object keeps its old counts and names, since CopyList changes no field before
    // both blocks are grown.
    if (this != &other && this->CopyList(other) != 0) throw std::bad_alloc();
    return *this;
}

template <class SOCHAR>
CSimpleGlobTempl<SOCHAR>::~CSimpleGlobTempl() = default;

template <class SOCHAR>
int CSimpleGlobTempl<SOCHAR>::Init(unsigned flags, int reserved) {
    return this->InitList(flags, reserved);
}

template <class SOCHAR>
int CSimpleGlobTempl<SOCHAR>::Add(const SOCHAR* pattern) {
    return this->AddPattern(pattern);
}

template <class SOCHAR>
int CSimpleGlobTempl<SOCHAR>::Add(int count, const SOCHAR* const* patterns) {
    for (int n = 0; n < count; ++n) {
        // Stops at the first non-zero result, so one unmatched pattern without GLOBF_ADD_UNMATCHED
        // ends the run and later patterns are never added. A null array passes null for each
        // pattern, which fails at once.
        const int result = this->AddPattern(patterns ? patterns[n] : nullptr);
        if (result != 0) return result;
    }
    return 0;
}

template <class SOCHAR>
SOCHAR* CSimpleGlobTempl<SOCHAR>::File(int index) {
    // The index counts the reserved slots too. A reserved slot returns the caller's pointer, which
    // is null right after Init.
    if (index < 0 || index >= this->m_entryCount) return nullptr;
    this->UseAddresses();
    return this->m_entries[index];
}

template <class SOCHAR>
int CSimpleGlobTempl<SOCHAR>::FileCount() const {
    return this->m_entryCount;
}

template <class SOCHAR>
SOCHAR** CSimpleGlobTempl<SOCHAR>::Files() {
    // The array has FileCount() entries: the reserved slots first, then the names in the order
    // they were added and sorted.
    this->UseAddresses();
    return this->m_entries;
}

template class CSimpleGlobImplWin<char>;
template class CSimpleGlobTempl<char>;
