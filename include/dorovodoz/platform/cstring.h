// The library's strings and string containers. They cross the exported
// interface (names of detectors, event texts, error names), so they are
// small value types over the standard library: 8-bit text, no encoding.
#ifndef DOROVODOZ_PLATFORM_CSTRING_H
#define DOROVODOZ_PLATFORM_CSTRING_H

#include <cstdarg>
#include <list>
#include <string>
#include <vector>

#include "dorovodoz/export.h"

// CString holds one std::string and forwards to it. Null pointers given to the constructors, to
// assignment, to += and to Compare count as empty text, so a CString never holds a null.
class DOROVODOZ_API CString {
public:
    CString() = default;
    CString(const char* s) : m_str(s ? s : "") {}
    // Keeps the first n bytes of s without stopping at a zero byte. s "plate" with n 3 gives
    // "pla". An n of 0 or below gives empty text, and so does a null s whatever n is.
    CString(const char* s, int n) : m_str(s ? std::string(s, n > 0 ? static_cast<size_t>(n) : 0) : std::string()) {}
    CString(const std::string& s) : m_str(s) {}
    CString(std::string&& s) : m_str(std::move(s)) {}
    // Repeats c: 'x' with repeat 3 gives "xxx", and a repeat of 0 or below gives empty text. It is
    // not explicit, so a lone char converts to a one-character CString wherever one is expected.
    CString(char c, int repeat = 1) : m_str(repeat > 0 ? static_cast<size_t>(repeat) : 0, c) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }

    // The pointer is valid only until the string is changed or destroyed, as with
    // std::string::c_str.
    operator const char*() const { return m_str.c_str(); }
    const char* c_str() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }
    std::string& str() { return m_str; }

    // at() checks the range. A negative i becomes a huge size_t and throws std::out_of_range, just
    // like an i at or past GetLength.
    char GetAt(int i) const { return m_str.at(static_cast<size_t>(i)); }
    void SetAt(int i, char c) { m_str.at(static_cast<size_t>(i)) = c; }

    CString& operator=(const char* s) {
        m_str = s ? s : "";
        return *this;
    }
    CString& operator=(const std::string& s) {
        m_str = s;
        return *this;
    }
    CString& operator+=(const CString& o) {
        m_str += o.m_str;
        return *this;
    }
    CString& operator+=(const char* s) {
        if (s) m_str += s;
        return *this;
    }
    CString& operator+=(char c) {
        m_str += c;
        return *this;
    }

    // Compares bytes as std::string::compare does and returns a negative, zero or positive number.
    int Compare(const char* s) const { return m_str.compare(s ? s : ""); }
    int CompareNoCase(const char* s) const;

    // Positions are 0-based; -1 when not found.
    int Find(char c, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char c) const;

    CString Left(int n) const;
    CString Right(int n) const;
    CString Mid(int first) const;
    CString Mid(int first, int n) const;

    CString& MakeLower();
    CString& MakeUpper();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim() { return TrimRight().TrimLeft(); }
    int Replace(const char* oldText, const char* newText);

    // printf-style formatting into this string (no length limit).
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* fmt, va_list args);

private:
    std::string m_str;
};

// Each concatenation copies the left operand and appends the right, so neither input changes; a
// null char* side adds nothing.
inline CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
inline CString operator+(const CString& a, const char* b) {
    CString r(a);
    r += b;
    return r;
}
inline CString operator+(const char* a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
// CString against CString compares the whole std::string, embedded zero bytes included. CString
// against char* goes through Compare, which reads b only up to its first zero.
inline bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
inline bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return !(a == b); }
inline bool operator!=(const CString& a, const char* b) { return !(a == b); }
// A bytewise order, which lets CString serve as a key in std::map or std::set.
inline bool operator<(const CString& a, const CString& b) { return a.str() < b.str(); }

// Indexed array of strings, positions from 0.
class DOROVODOZ_API CStringArray {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    int GetUpperBound() const { return GetSize() - 1; }
    bool IsEmpty() const { return m_items.empty(); }
    // Growing appends empty strings and shrinking drops the tail; a negative n empties the array.
    void SetSize(int n) { m_items.resize(n > 0 ? static_cast<size_t>(n) : 0); }

    // at() throws std::out_of_range for an index below 0 or past GetUpperBound.
    const CString& GetAt(int i) const { return m_items.at(static_cast<size_t>(i)); }
    CString& ElementAt(int i) { return m_items.at(static_cast<size_t>(i)); }
    void SetAt(int i, const CString& s) { m_items.at(static_cast<size_t>(i)) = s; }
    const CString& operator[](int i) const { return GetAt(i); }
    CString& operator[](int i) { return ElementAt(i); }

    // Returns the new string's index, which is the size before the add.
    int Add(const CString& s) {
        m_items.push_back(s);
        return GetSize() - 1;
    }
    void InsertAt(int i, const CString& s);
    void RemoveAt(int i, int count = 1);
    void RemoveAll() { m_items.clear(); }
    // Copying an array onto itself is skipped; otherwise the contents are replaced whole.
    void Copy(const CStringArray& other) {
        if (this != &other) m_items = other.m_items;
    }
    int Append(const CStringArray& other);

    // Iteration is read-only; elements are changed through ElementAt or SetAt.
    std::vector<CString>::const_iterator begin() const { return m_items.begin(); }
    std::vector<CString>::const_iterator end() const { return m_items.end(); }

private:
    std::vector<CString> m_items;
};

// Ordered list of strings (head to tail).
class DOROVODOZ_API CStringList {
public:
    int GetCount() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    void AddTail(const CString& s) { m_items.push_back(s); }
    void AddHead(const CString& s) { m_items.push_front(s); }
    void RemoveAll() { m_items.clear(); }
    // front() and back() on an empty list are undefined behaviour, so check IsEmpty first.
    const CString& GetHead() const { return m_items.front(); }
    const CString& GetTail() const { return m_items.back(); }
    // The string at position i from the head, or null when out of range.
    const CString* GetAt(int i) const;
    // Position from the head of the first string equal to s, or -1.
    int Find(const CString& s) const;

    // Iteration is read-only, from head to tail.
    std::list<CString>::const_iterator begin() const { return m_items.begin(); }
    std::list<CString>::const_iterator end() const { return m_items.end(); }

private:
    std::list<CString> m_items;
};

#endif
