// The names and descriptions of the system's error numbers as the GNU C
// library gives them, for C libraries whose words differ (the WebAssembly
// toolchain's): messages that carry them then read the same everywhere.
// Keyed by the error macros, so that they hold whatever the numbers are.
#include "platform/system_errors.h"

#include <cerrno>

namespace dz::platform {

namespace {

// One row of the table: an error number as this C library defines it, with a name and a
// description worded as the GNU C library words them.
struct SystemError {
    // This is the value of the macro named in the row on the current C library, or 0 for the
    // success row, so a number's row can differ from one library to another.
    int number;
    const char* name;
    const char* description;
};

// Each row stands inside its own #ifdef, so a macro the library lacks simply drops its row, and
// the table's length depends on the library. The first row maps 0 to "Success", so a zero error
// number also gets a name and a description. If two listed macros share one value on some library,
// Find returns the earlier row.
constexpr SystemError kSystemErrors[] = {
    {0, "0", "Success"},
#ifdef EPERM
    {EPERM, "EPERM", "Operation not permitted"},
#endif
#ifdef ENOENT
    {ENOENT, "ENOENT", "No such file or directory"},
#endif
#ifdef ESRCH
    {ESRCH, "ESRCH", "No such process"},
#endif
#ifdef EINTR
    {EINTR, "EINTR", "Interrupted system call"},
#endif
#ifdef EIO
    {EIO, "EIO", "Input/output error"},
#endif
#ifdef ENXIO
    {ENXIO, "ENXIO", "No such device or address"},
#endif
#ifdef E2BIG
    {E2BIG, "E2BIG", "Argument list too long"},
#endif
#ifdef ENOEXEC
    {ENOEXEC, "ENOEXEC", "Exec format error"},
#endif
#ifdef EBADF
    {EBADF, "EBADF", "Bad file descriptor"},
#endif
#ifdef ECHILD
    {ECHILD, "ECHILD", "No child processes"},
#endif
#ifdef EAGAIN
    {EAGAIN, "EAGAIN", "Resource temporarily unavailable"},
#endif
#ifdef ENOMEM
    {ENOMEM, "ENOMEM", "Cannot allocate memory"},
#endif
#ifdef EACCES
    {EACCES, "EACCES", "Permission denied"},
#endif
#ifdef EFAULT
    {EFAULT, "EFAULT", "Bad address"},
#endif
#ifdef ENOTBLK
    {ENOTBLK, "ENOTBLK", "Block device required"},
#endif
#ifdef EBUSY
    {EBUSY, "EBUSY", "Device or resource busy"},
#endif
#ifdef EEXIST
    {EEXIST, "EEXIST", "File exists"},
#endif
#ifdef EXDEV
    {EXDEV, "EXDEV", "Invalid cross-device link"},
#endif
#ifdef ENODEV
    {ENODEV, "ENODEV", "No such device"},
#endif
#ifdef ENOTDIR
    {ENOTDIR, "ENOTDIR", "Not a directory"},
#endif
#ifdef EISDIR
    {EISDIR, "EISDIR", "Is a directory"},
#endif
#ifdef EINVAL
    {EINVAL, "EINVAL", "Invalid argument"},
#endif
#ifdef ENFILE
    {ENFILE, "ENFILE", "Too many open files in system"},
#endif
#ifdef EMFILE
    {EMFILE, "EMFILE", "Too many open files"},
#endif
#ifdef ENOTTY
    {ENOTTY, "ENOTTY", "Inappropriate ioctl for device"},
#endif
#ifdef ETXTBSY
    {ETXTBSY, "ETXTBSY", "Text file busy"},
#endif
#ifdef EFBIG
    {EFBIG, "EFBIG", "File too large"},
#endif
#ifdef ENOSPC
    {ENOSPC, "ENOSPC", "No space left on device"},
#endif
#ifdef ESPIPE
    {ESPIPE, "ESPIPE", "Illegal seek"},
#endif
#ifdef EROFS
    {EROFS, "EROFS", "Read-only file system"},
#endif
#ifdef EMLINK
    {EMLINK, "EMLINK", "Too many links"},
#endif
#ifdef EPIPE
    {EPIPE, "EPIPE", "Broken pipe"},
#endif
#ifdef EDOM
    {EDOM, "EDOM", "Numerical argument out of domain"},
#endif
#ifdef ERANGE
    {ERANGE, "ERANGE", "Numerical result out of range"},
#endif
#ifdef EDEADLK
    {EDEADLK, "EDEADLK", "Resource deadlock avoided"},
#endif
#ifdef ENAMETOOLONG
    {ENAMETOOLONG, "ENAMETOOLONG", "File name too long"},
#endif
#ifdef ENOLCK
    {ENOLCK, "ENOLCK", "No locks available"},
#endif
#ifdef ENOSYS
    {ENOSYS, "ENOSYS", "Function not implemented"},
#endif
#ifdef ENOTEMPTY
    {ENOTEMPTY, "ENOTEMPTY", "Directory not empty"},
#endif
#ifdef ELOOP
    {ELOOP, "ELOOP", "Too many levels of symbolic links"},
#endif
#ifdef ENOMSG
    {ENOMSG, "ENOMSG", "No message of desired type"},
#endif
#ifdef EIDRM
    {EIDRM, "EIDRM", "Identifier removed"},
#endif
#ifdef ECHRNG
    {ECHRNG, "ECHRNG", "Channel number out of range"},
#endif
#ifdef EL2NSYNC
    {EL2NSYNC, "EL2NSYNC", "Level 2 not synchronized"},
#endif
#ifdef EL3HLT
    {EL3HLT, "EL3HLT", "Level 3 halted"},
#endif
#ifdef EL3RST
    {EL3RST, "EL3RST", "Level 3 reset"},
#endif
#ifdef ELNRNG
    {ELNRNG, "ELNRNG", "Link number out of range"},
#endif
#ifdef EUNATCH
    {EUNATCH, "EUNATCH", "Protocol driver not attached"},
#endif
#ifdef ENOCSI
    {ENOCSI, "ENOCSI", "No CSI structure available"},
#endif
#ifdef EL2HLT
    {EL2HLT, "EL2HLT", "Level 2 halted"},
#endif
#ifdef EBADE
    {EBADE, "EBADE", "Invalid exchange"},
#endif
#ifdef EBADR
    {EBADR, "EBADR", "Invalid request descriptor"},
#endif
#ifdef EXFULL
    {EXFULL, "EXFULL", "Exchange full"},
#endif
#ifdef ENOANO
    {ENOANO, "ENOANO", "No anode"},
#endif
#ifdef EBADRQC
    {EBADRQC, "EBADRQC", "Invalid request code"},
#endif
#ifdef EBADSLT
    {EBADSLT, "EBADSLT", "Invalid slot"},
#endif
#ifdef EBFONT
    {EBFONT, "EBFONT", "Bad font file format"},
#endif
#ifdef ENOSTR
    {ENOSTR, "ENOSTR", "Device not a stream"},
#endif
#ifdef ENODATA
    {ENODATA, "ENODATA", "No data available"},
#endif
#ifdef ETIME
    {ETIME, "ETIME", "Timer expired"},
#endif
#ifdef ENOSR
    {ENOSR, "ENOSR", "Out of streams resources"},
#endif
#ifdef ENONET
    {ENONET, "ENONET", "Machine is not on the network"},
#endif
#ifdef ENOPKG
    {ENOPKG, "ENOPKG", "Package not installed"},
#endif
#ifdef EREMOTE
    {EREMOTE, "EREMOTE", "Object is remote"},
#endif
#ifdef ENOLINK
    {ENOLINK, "ENOLINK", "Link has been severed"},
#endif
#ifdef EADV
    {EADV, "EADV", "Advertise error"},
#endif
#ifdef ESRMNT
    {ESRMNT, "ESRMNT", "Srmount error"},
#endif
#ifdef ECOMM
    {ECOMM, "ECOMM", "Communication error on send"},
#endif
#ifdef EPROTO
    {EPROTO, "EPROTO", "Protocol error"},
#endif
#ifdef EMULTIHOP
    {EMULTIHOP, "EMULTIHOP", "Multihop attempted"},
#endif
#ifdef EDOTDOT
    {EDOTDOT, "EDOTDOT", "RFS specific error"},
#endif
#ifdef EBADMSG
    {EBADMSG, "EBADMSG", "Bad message"},
#endif
#ifdef EOVERFLOW
    {EOVERFLOW, "EOVERFLOW", "Value too large for defined data type"},
#endif
#ifdef ENOTUNIQ
    {ENOTUNIQ, "ENOTUNIQ", "Name not unique on network"},
#endif
#ifdef EBADFD
    {EBADFD, "EBADFD", "File descriptor in bad state"},
#endif
#ifdef EREMCHG
    {EREMCHG, "EREMCHG", "Remote address changed"},
#endif
#ifdef ELIBACC
    {ELIBACC, "ELIBACC", "Can not access a needed shared library"},
#endif
#ifdef ELIBBAD
    {ELIBBAD, "ELIBBAD", "Accessing a corrupted shared library"},
#endif
#ifdef ELIBSCN
    {ELIBSCN, "ELIBSCN", ".lib section in a.out corrupted"},
#endif
#ifdef ELIBMAX
    {ELIBMAX, "ELIBMAX", "Attempting to link in too many shared libraries"},
#endif
#ifdef ELIBEXEC
    {ELIBEXEC, "ELIBEXEC", "Cannot exec a shared library directly"},
#endif
#ifdef EILSEQ
    {EILSEQ, "EILSEQ", "Invalid or incomplete multibyte or wide character"},
#endif
#ifdef ERESTART
    {ERESTART, "ERESTART", "Interrupted system call should be restarted"},
#endif
#ifdef ESTRPIPE
    {ESTRPIPE, "ESTRPIPE", "Streams pipe error"},
#endif
#ifdef EUSERS
    {EUSERS, "EUSERS", "Too many users"},
#endif
#ifdef ENOTSOCK
    {ENOTSOCK, "ENOTSOCK", "Socket operation on non-socket"},
#endif
#ifdef EDESTADDRREQ
    {EDESTADDRREQ, "EDESTADDRREQ", "Destination address required"},
#endif
#ifdef EMSGSIZE
    {EMSGSIZE, "EMSGSIZE", "Message too long"},
#endif
#ifdef EPROTOTYPE
    {EPROTOTYPE, "EPROTOTYPE", "Protocol wrong type for socket"},
#endif
#ifdef ENOPROTOOPT
    {ENOPROTOOPT, "ENOPROTOOPT", "Protocol not available"},
#endif
#ifdef EPROTONOSUPPORT
    {EPROTONOSUPPORT, "EPROTONOSUPPORT", "Protocol not supported"},
#endif
#ifdef ESOCKTNOSUPPORT
    {ESOCKTNOSUPPORT, "ESOCKTNOSUPPORT", "Socket type not supported"},
#endif
#ifdef EOPNOTSUPP
    {EOPNOTSUPP, "EOPNOTSUPP", "Operation not supported"},
#endif
#ifdef EPFNOSUPPORT
    {EPFNOSUPPORT, "EPFNOSUPPORT", "Protocol family not supported"},
#endif
#ifdef EAFNOSUPPORT
    {EAFNOSUPPORT, "EAFNOSUPPORT", "Address family not supported by protocol"},
#endif
#ifdef EADDRINUSE
    {EADDRINUSE, "EADDRINUSE", "Address already in use"},
#endif
#ifdef EADDRNOTAVAIL
    {EADDRNOTAVAIL, "EADDRNOTAVAIL", "Cannot assign requested address"},
#endif
#ifdef ENETDOWN
    {ENETDOWN, "ENETDOWN", "Network is down"},
#endif
#ifdef ENETUNREACH
    {ENETUNREACH, "ENETUNREACH", "Network is unreachable"},
#endif
#ifdef ENETRESET
    {ENETRESET, "ENETRESET", "Network dropped connection on reset"},
#endif
#ifdef ECONNABORTED
    {ECONNABORTED, "ECONNABORTED", "Software caused connection abort"},
#endif
#ifdef ECONNRESET
    {ECONNRESET, "ECONNRESET", "Connection reset by peer"},
#endif
#ifdef ENOBUFS
    {ENOBUFS, "ENOBUFS", "No buffer space available"},
#endif
#ifdef EISCONN
    {EISCONN, "EISCONN", "Transport endpoint is already connected"},
#endif
#ifdef ENOTCONN
    {ENOTCONN, "ENOTCONN", "Transport endpoint is not connected"},
#endif
#ifdef ESHUTDOWN
    {ESHUTDOWN, "ESHUTDOWN", "Cannot send after transport endpoint shutdown"},
#endif
#ifdef ETOOMANYREFS
    {ETOOMANYREFS, "ETOOMANYREFS", "Too many references: cannot splice"},
#endif
#ifdef ETIMEDOUT
    {ETIMEDOUT, "ETIMEDOUT", "Connection timed out"},
#endif
#ifdef ECONNREFUSED
    {ECONNREFUSED, "ECONNREFUSED", "Connection refused"},
#endif
#ifdef EHOSTDOWN
    {EHOSTDOWN, "EHOSTDOWN", "Host is down"},
#endif
#ifdef EHOSTUNREACH
    {EHOSTUNREACH, "EHOSTUNREACH", "No route to host"},
#endif
#ifdef EALREADY
    {EALREADY, "EALREADY", "Operation already in progress"},
#endif
#ifdef EINPROGRESS
    {EINPROGRESS, "EINPROGRESS", "Operation now in progress"},
#endif
#ifdef ESTALE
    {ESTALE, "ESTALE", "Stale file handle"},
#endif
#ifdef EUCLEAN
    {EUCLEAN, "EUCLEAN", "Structure needs cleaning"},
#endif
#ifdef ENOTNAM
    {ENOTNAM, "ENOTNAM", "Not a XENIX named type file"},
#endif
#ifdef ENAVAIL
    {ENAVAIL, "ENAVAIL", "No XENIX semaphores available"},
#endif
#ifdef EISNAM
    {EISNAM, "EISNAM", "Is a named type file"},
#endif
#ifdef EREMOTEIO
    {EREMOTEIO, "EREMOTEIO", "Remote I/O error"},
#endif
#ifdef EDQUOT
    {EDQUOT, "EDQUOT", "Disk quota exceeded"},
#endif
#ifdef ENOMEDIUM
    {ENOMEDIUM, "ENOMEDIUM", "No medium found"},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE, "EMEDIUMTYPE", "Wrong medium type"},
#endif
#ifdef ECANCELED
    {ECANCELED, "ECANCELED", "Operation canceled"},
#endif
#ifdef ENOKEY
    {ENOKEY, "ENOKEY", "Required key not available"},
#endif
#ifdef EKEYEXPIRED
    {EKEYEXPIRED, "EKEYEXPIRED", "Key has expired"},
#endif
#ifdef EKEYREVOKED
    {EKEYREVOKED, "EKEYREVOKED", "Key has been revoked"},
#endif
#ifdef EKEYREJECTED
    {EKEYREJECTED, "EKEYREJECTED", "Key was rejected by service"},
#endif
#ifdef EOWNERDEAD
    {EOWNERDEAD, "EOWNERDEAD", "Owner died"},
#endif
#ifdef ENOTRECOVERABLE
    {ENOTRECOVERABLE, "ENOTRECOVERABLE", "State not recoverable"},
#endif
#ifdef ERFKILL
    {ERFKILL, "ERFKILL", "Operation not possible due to RF-kill"},
#endif
#ifdef EHWPOISON
    {EHWPOISON, "EHWPOISON", "Memory page has hardware error"},
#endif
};

// Scans the table linearly and returns the first row whose number matches. It returns nullptr for
// any number without a row, including negative numbers and values no defined macro has.
const SystemError* Find(int number) {
    for (const SystemError& e : kSystemErrors)
        if (e.number == number) return &e;
    return nullptr;
}

}  // namespace

// Returns the macro's name as a string literal, for example "EIO" for EIO and "0" for 0. The
// pointer stays valid for the life of the program, and it is nullptr for a number not in the
// table, so callers must check it.
const char* SystemErrorName(int number) {
    const SystemError* e = Find(number);
    return e ? e->name : nullptr;
}

// Same lookup as SystemErrorName but returns the description, for example "Input/output error" for
// EIO; it is nullptr for a number not in the table.
const char* SystemErrorDescription(int number) {
    const SystemError* e = Find(number);
    return e ? e->description : nullptr;
}

}  // namespace dz::platform
