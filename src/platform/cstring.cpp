/*
 * Implements CString's searching, slicing, case changes, trimming, replacing and printf-style
 * formatting over its std::string member, plus inserting, removing and appending for CStringArray
 * and positional lookup for CStringList. Positions are ints. A bad start gives -1, and a bad count
 * or a start past the end gives an empty string, so these calls never throw on their own ranges.
 */
#include "dorovodoz/platform/cstring.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstdio>

// A null argument compares as the empty string.
int CString::CompareNoCase(const char* s) const { return strcasecmp(m_str.c_str(), s ? s : ""); }

int CString::Find(char c, int start) const {
    // start equal to the length is allowed and finds nothing for a character.
    if (start < 0 || static_cast<size_t>(start) > m_str.size()) return -1;
    size_t p = m_str.find(c, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* sub, int start) const {
    if (!sub || start < 0 || static_cast<size_t>(start) > m_str.size()) return -1;
    size_t p = m_str.find(sub, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

// Returns the last occurrence, or -1 when there is none.
int CString::ReverseFind(char c) const {
    size_t p = m_str.rfind(c);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

CString CString::Left(int n) const {
    if (n <= 0) return CString();
    // substr clamps the count, so Left(10) of "abc" gives "abc".
    return CString(m_str.substr(0, static_cast<size_t>(n)));
}

CString CString::Right(int n) const {
    if (n <= 0) return CString();
    // k is clamped so that Right(10) of "abc" gives "abc" instead of an out-of-range substr.
    size_t k = std::min(m_str.size(), static_cast<size_t>(n));
    return CString(m_str.substr(m_str.size() - k));
}

CString CString::Mid(int first) const {
    if (first < 0) first = 0;
    if (static_cast<size_t>(first) >= m_str.size()) return CString();
    return CString(m_str.substr(static_cast<size_t>(first)));
}

CString CString::Mid(int first, int n) const {
    if (first < 0) first = 0;
    if (n <= 0 || static_cast<size_t>(first) >= m_str.size()) return CString();
    // substr clamps n, so Mid(1, 10) of "abc" gives "bc".
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(n)));
}

CString& CString::MakeLower() {
    // The cast to unsigned char keeps negative chars out of tolower, where they are undefined.
    for (char& c : m_str) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeUpper() {
    for (char& c : m_str) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < m_str.size() && std::isspace(static_cast<unsigned char>(m_str[i]))) ++i;
    m_str.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    size_t n = m_str.size();
    while (n > 0 && std::isspace(static_cast<unsigned char>(m_str[n - 1]))) --n;
    m_str.resize(n);
    return *this;
}

int CString::Replace(const char* oldText, const char* newText) {
    // An empty oldText would match at every position and never end the loop, so it replaces
    // nothing.
    if (!oldText || !*oldText) return 0;
    std::string repl = newText ? newText : "";
    std::string from = oldText;
    int count = 0;
    size_t pos = 0;
    while ((pos = m_str.find(from, pos)) != std::string::npos) {
        m_str.replace(pos, from.size(), repl);
        // Scanning resumes after the inserted text, so replacing "a" with "aa" in "a" gives "aa"
        // with a count of 1.
        pos += repl.size();
        ++count;
    }
    return count;
}

void CString::Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

void CString::FormatV(const char* fmt, va_list args) {
    if (!fmt) {
        m_str.clear();
        return;
    }
    va_list copy;
    // The sizing pass consumes a copy, because args is needed again for the second vsnprintf.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) {
        m_str.clear();
        return;
    }
    // The extra byte holds vsnprintf's terminating zero, and the resize then drops it.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(n));
    m_str = std::move(out);
}

void CStringArray::InsertAt(int i, const CString& s) {
    if (i < 0) i = 0;
    // An index past the end pads with empty strings. InsertAt(5, s) on two items gives six, with
    // items 2 to 4 empty.
    if (static_cast<size_t>(i) > m_items.size()) m_items.resize(static_cast<size_t>(i));
    m_items.insert(m_items.begin() + i, s);
}

void CStringArray::RemoveAt(int i, int count) {
    if (i < 0 || count <= 0 || static_cast<size_t>(i) >= m_items.size()) return;
    // count is clamped to the end, so RemoveAt(1, 100) on three items removes two.
    size_t end = std::min(m_items.size(), static_cast<size_t>(i) + static_cast<size_t>(count));
    m_items.erase(m_items.begin() + i, m_items.begin() + static_cast<long>(end));
}

int CStringArray::Append(const CStringArray& other) {
    int first = GetSize();
    // Copying first keeps Append(*this) defined, since inserting a vector's own range into itself
    // is not.
    std::vector<CString> copy = other.m_items;
    m_items.insert(m_items.end(), copy.begin(), copy.end());
    // The result is the index of the first appended string.
    return first;
}

const CString* CStringList::GetAt(int i) const {
    if (i < 0) return nullptr;
    for (const CString& s : m_items) {
        // A linear walk from the front. A negative or too large index gives nullptr.
        if (i-- == 0) return &s;
    }
    return nullptr;
}

int CStringList::Find(const CString& s) const {
    int i = 0;
    for (const CString& t : m_items) {
        if (t == s) return i;
        ++i;
    }
    return -1;
}
