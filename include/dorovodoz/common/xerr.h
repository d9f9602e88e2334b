// Error value of the instrument software family: a signed 32-bit id with a
// message half (low 16 bits) and a class half (high 16 bits), and its
// fixed English name.
#ifndef DOROVODOZ_COMMON_XERR_H
#define DOROVODOZ_COMMON_XERR_H

#include <cstdint>

#include "dorovodoz/export.h"
#include "dorovodoz/platform/cstring.h"

class DOROVODOZ_API CXErr {
public:
    CXErr() = default;
    CXErr(long id);  // keeps the low 32 bits
    CXErr(const CXErr& other) = default;
    CXErr& operator=(const CXErr& other);

    long GetID() const { return m_lErrorID; }
    short GetMsgID() const;
    short GetClassID() const;
    // Replace the low half with m widened with its sign, so a negative m
    // also sets the class half to -1.
    void SetMsgID(short m);
    // Replace the high half; the message half is kept.
    void SetClassID(short c);

    int operator==(long id) const { return static_cast<long>(m_lErrorID) == id ? 1 : 0; }
    int operator==(const CXErr& other) const { return m_lErrorID == other.m_lErrorID ? 1 : 0; }
    int operator!=(long id) const { return static_cast<long>(m_lErrorID) != id ? 1 : 0; }

    // Name of the given id; "Unknown" for an id outside the table.
    static CString GetErrNameFromID(long id);
    CString GetErrName() const;
    // "%d (%s)": the id and its name.
    CString GetErrDesc() const;

private:
    std::int32_t m_lErrorID = 0;
};

#endif
