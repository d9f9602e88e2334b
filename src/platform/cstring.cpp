#include "dorovodoz/platform/cstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <strings.h>

int CString::CompareNoCase(const char* s) const { return strcasecmp(s_.c_str(), s ? s : ""); }

int CString::Find(char c, int start) const {
    if (start < 0 || static_cast<size_t>(start) > s_.size()) return -1;
    size_t p = s_.find(c, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* sub, int start) const {
    if (!sub || start < 0 || static_cast<size_t>(start) > s_.size()) return -1;
    size_t p = s_.find(sub, static_cast<size_t>(start));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char c) const {
    size_t p = s_.rfind(c);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

CString CString::Left(int n) const {
    if (n <= 0) return CString();
    return CString(s_.substr(0, static_cast<size_t>(n)));
}

CString CString::Right(int n) const {
    if (n <= 0) return CString();
    size_t k = std::min(s_.size(), static_cast<size_t>(n));
    return CString(s_.substr(s_.size() - k));
}

CString CString::Mid(int first) const {
    if (first < 0) first = 0;
    if (static_cast<size_t>(first) >= s_.size()) return CString();
    return CString(s_.substr(static_cast<size_t>(first)));
}

CString CString::Mid(int first, int n) const {
    if (first < 0) first = 0;
    if (n <= 0 || static_cast<size_t>(first) >= s_.size()) return CString();
    return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(n)));
}

CString& CString::MakeLower() {
    for (char& c : s_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeUpper() {
    for (char& c : s_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && std::isspace(static_cast<unsigned char>(s_[i]))) ++i;
    s_.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    size_t n = s_.size();
    while (n > 0 && std::isspace(static_cast<unsigned char>(s_[n - 1]))) --n;
    s_.resize(n);
    return *this;
}

int CString::Replace(const char* oldText, const char* newText) {
    if (!oldText || !*oldText) return 0;
    std::string repl = newText ? newText : "";
    std::string from = oldText;
    int count = 0;
    size_t pos = 0;
    while ((pos = s_.find(from, pos)) != std::string::npos) {
        s_.replace(pos, from.size(), repl);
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
    if (!fmt) { s_.clear(); return; }
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) { s_.clear(); return; }
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(n));
    s_ = std::move(out);
}

void CStringArray::InsertAt(int i, const CString& s) {
    if (i < 0) i = 0;
    if (static_cast<size_t>(i) > items_.size()) items_.resize(static_cast<size_t>(i));
    items_.insert(items_.begin() + i, s);
}

void CStringArray::RemoveAt(int i, int count) {
    if (i < 0 || count <= 0 || static_cast<size_t>(i) >= items_.size()) return;
    size_t end = std::min(items_.size(), static_cast<size_t>(i) + static_cast<size_t>(count));
    items_.erase(items_.begin() + i, items_.begin() + static_cast<long>(end));
}

int CStringArray::Append(const CStringArray& other) {
    int first = GetSize();
    std::vector<CString> copy = other.items_;
    items_.insert(items_.end(), copy.begin(), copy.end());
    return first;
}

const CString* CStringList::GetAt(int i) const {
    if (i < 0) return nullptr;
    for (const CString& s : items_) {
        if (i-- == 0) return &s;
    }
    return nullptr;
}

int CStringList::Find(const CString& s) const {
    int i = 0;
    for (const CString& t : items_) {
        if (t == s) return i;
        ++i;
    }
    return -1;
}
