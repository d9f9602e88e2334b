// Wildcard file lists.
//
// CSimpleGlobTempl turns file names and patterns with '*' and '?' into a
// list of matching names. Each pattern is split at its last directory
// separator ('/' or '\\'); the directory part is searched and prefixed to
// every match. Only '*' (any run of characters) and '?' (one character)
// are wildcards; other characters, '[' included, match themselves. The
// match is case-sensitive, like the file system. A pattern sees every
// entry the directory holds, hidden names and "." and ".." included; use
// GLOBF_SKIP_DOTS to leave out "." and "..".
//
// Unless GLOBF_NO_SORT is set, the names added by one pattern are sorted
// ascending, comparing ASCII letters without regard to case (names equal
// that way are ordered by their bytes); names added by earlier calls keep
// their places. With GLOBF_NO_SORT they stay in directory order.
//
// The list may start with reserved entries that belong to the caller
// (Files()[0 .. reserved-1]); they are never touched after Init.
//
// The template is instantiated for char inside the library (CSimpleGlob).
#ifndef DOROVODOZ_UTIL_SIMPLE_GLOB_H
#define DOROVODOZ_UTIL_SIMPLE_GLOB_H

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>

#include "dorovodoz/export.h"

// Whether a name matches a pattern as the lists match them: '*' any run of
// bytes, '?' one byte, every other byte itself. Takes at most
// |pattern| * |name| steps.
DOROVODOZ_API bool SimpleGlobMatch(const char* pattern, const char* name);

// Wildcard list flags.
enum ESGFlags {
    GLOBF_MARK_DIRS = 0x02,      // directory names get a '/' appended
    GLOBF_NO_SORT = 0x04,        // keep the directory order of a pattern's matches
    GLOBF_ADD_UNMATCHED = 0x08,  // a name or pattern that matches nothing is added as it is
    GLOBF_DIRS_ONLY = 0x20,      // only directories are added
    GLOBF_FILES_ONLY = 0x40,     // only non-directories are added
    GLOBF_SKIP_DOTS = 0x80       // the entries "." and ".." are not added
};

// Results of Add besides 0 (success).
enum ESGError {
    GLOBERR_MEMORY = -1,   // the list could not grow
    GLOBERR_NO_MATCH = -2  // nothing matched and GLOBF_ADD_UNMATCHED is not set
};

// String primitives in narrow and wide forms. The narrow forms work on
// bytes and fold only ASCII letters, so multibyte (UTF-8) text is safe.
class CSimpleGlobUtil {
public:
    static const char* StrChr(const char* s, char c) { return std::strchr(s, c); }
    static const wchar_t* StrChr(const wchar_t* s, wchar_t c) { return std::wcschr(s, c); }
    static std::size_t StrLen(const char* s) { return std::strlen(s); }
    static std::size_t StrLen(const wchar_t* s) { return std::wcslen(s); }
    static void StrCpy(char* dst, const char* src) { std::strcpy(dst, src); }
    static void StrCpy(wchar_t* dst, const wchar_t* src) { std::wcscpy(dst, src); }
    static int StrCmp(const char* a, const char* b) { return std::strcmp(a, b); }
    static int StrCmp(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b); }
    static int StrCaseCmp(const char* a, const char* b) { return CaseCmp(a, b); }
    static int StrCaseCmp(const wchar_t* a, const wchar_t* b) { return CaseCmp(a, b); }

private:
    template <class CH>
    static int CaseCmp(const CH* a, const CH* b) {
        for (;; ++a, ++b) {
            const long ca = Fold(*a);
            const long cb = Fold(*b);
            if (ca != cb) return ca < cb ? -1 : 1;
            if (ca == 0) return 0;
        }
    }
    static long Fold(char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u;
    }
    static long Fold(wchar_t c) {
        return (c >= L'A' && c <= L'Z') ? static_cast<long>(c) + ('a' - 'A') : static_cast<long>(c);
    }
};

// The current match of a directory search.
template <class SOCHAR>
struct SGlobSearchRecord {
    std::basic_string<SOCHAR> name;
    bool isDir = false;
};

// The storage and directory search of a wildcard list. While names are
// being added the entries hold offsets into the name buffer (so the buffer
// may move); File and Files turn them into addresses first.
template <class SOCHAR>
class CSimpleGlobImplWin {
protected:
    CSimpleGlobImplWin();
    ~CSimpleGlobImplWin();
    CSimpleGlobImplWin(const CSimpleGlobImplWin&) = delete;
    CSimpleGlobImplWin& operator=(const CSimpleGlobImplWin&) = delete;

    int InitList(unsigned flags, int reserved);
    int CopyList(const CSimpleGlobImplWin& other);
    int AddPattern(const SOCHAR* pattern);
    int AddUnmatched(const SOCHAR* pattern);
    int AppendName(const SOCHAR* name, bool isDir);
    bool GrowEntries(int needed);
    bool GrowBuffer(std::size_t needed);
    void UseOffsets();
    void UseAddresses();
    void SortFrom(int first);

    unsigned m_flags = 0;
    int m_reserved = 0;
    bool m_entriesAreOffsets = true;
    SOCHAR** m_entries = nullptr;
    int m_entryCapacity = 0;
    int m_entryCount = 0;
    SOCHAR* m_buffer = nullptr;
    std::size_t m_bufferCapacity = 0;
    std::size_t m_bufferUsed = 0;
    SGlobSearchRecord<SOCHAR> m_search;
    std::basic_string<SOCHAR> m_prefix;
    std::basic_string<SOCHAR> m_scratch;
};

template <class SOCHAR>
class DOROVODOZ_API CSimpleGlobTempl : private CSimpleGlobImplWin<SOCHAR> {
public:
    explicit CSimpleGlobTempl(unsigned flags = 0, int reserved = 0);
    // Copies the names; throws std::bad_alloc when they do not fit in memory.
    CSimpleGlobTempl(const CSimpleGlobTempl& other);
    CSimpleGlobTempl& operator=(const CSimpleGlobTempl& other);
    ~CSimpleGlobTempl();

    // Empties the list and starts it with `reserved` null entries.
    // 0, or GLOBERR_MEMORY when the reserved entries cannot be allocated.
    int Init(unsigned flags = 0, int reserved = 0);

    // Adds a name or pattern: 0, GLOBERR_MEMORY or GLOBERR_NO_MATCH.
    int Add(const SOCHAR* pattern);
    // Adds each in turn; stops at the first non-zero result and returns it.
    int Add(int count, const SOCHAR* const* patterns);

    // Entry `index` (reserved ones included), or null when out of range.
    SOCHAR* File(int index);
    int FileCount() const;
    // The entry array (FileCount entries); may be null while the list
    // has no entries.
    SOCHAR** Files();
};

extern template class CSimpleGlobTempl<char>;

typedef CSimpleGlobTempl<char> CSimpleGlob;

#endif
