// The Python module's native part: trace files through the tagged-directory
// reader, plate documents through the document model, the dump, the short
// array compression, error names and the pseudo-inverse. Every call that
// reads a file lets go of the interpreter lock while it reads.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "codec/cp1252.h"
#include "codec/magic.h"
#include "dorovodoz/dorovodoz.h"

// numpy's own interface for making arrays: a value read becomes an array at
// the cost of one allocation.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

namespace py = pybind11;

namespace {

// The trace layer's list of open files is process-wide and unguarded:
// opening and closing (and the dumps, which open and close) take turns.
// Reading entries of files already open needs no turn: each file's cached
// blocks are its own, and they are released when the file closes.
std::mutex g_openFiles;

// A failure of the library: its status code and what it means.
struct LibraryError {
    int code;
    std::string message;
};

[[noreturn]] void Fail(int code, const std::string& message) { throw LibraryError{code, message}; }

// Bytes of the system (paths, and messages that hold them) as text, as
// os.fsdecode gives it: a path that is not UTF-8 keeps its bytes as
// surrogates, and os.fsencode gives them back.
py::str FsText(const std::string& bytes) {
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    if (!text) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

py::list FsTexts(const std::vector<std::string>& items) {
    py::list list;
    for (const std::string& item : items) list.append(FsText(item));
    return list;
}

// A text stored in a file, by the rule of every output: UTF-8 when it is
// valid UTF-8 throughout, else Windows-1252, where the five bytes the code
// page leaves unused keep their own values (as C1 control characters).
py::str StoredText(const char* bytes, size_t size) {
    // ASCII, as most texts of a trace are, is the same in both.
    if (std::all_of(bytes, bytes + size, [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
        PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(size), 127);
        if (!text) throw py::error_already_set();
        if (size > 0) std::memcpy(PyUnicode_1BYTE_DATA(text), bytes, size);
        return py::reinterpret_steal<py::str>(text);
    }
    if (dz::codec::StoredTextIsUtf8(bytes, size)) return py::str(bytes, size);
    std::string utf8;
    utf8.reserve(size + size / 4);
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = static_cast<uint8_t>(bytes[i]);
        uint32_t cp = dz::codec::Cp1252CodePoint(c);
        dz::codec::AppendUtf8(utf8, cp == 0 && c != 0 ? c : cp);
    }
    return py::str(utf8);
}

// A tag name from text: 1 to 4 characters, each one byte (U+0000 to
// U+00FF), given as UTF-8.
int32_t TagName(const std::string& utf8) {
    char bytes[5] = {0, 0, 0, 0, 0};
    size_t n = 0;
    for (size_t i = 0; i < utf8.size(); ++n) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = c;
        if (c >= 0x80) {  // two bytes at most for U+0080 to U+00FF
            if ((c & 0xE0) != 0xC0 || c > 0xC3 || i + 1 >= utf8.size())
                cp = 0x100;
            else
                cp = ((c & 0x1F) << 6) | (static_cast<uint8_t>(utf8[i + 1]) & 0x3F);
            i += 2;
        } else {
            i += 1;
        }
        if (cp > 0xFF || n >= 4) throw py::value_error("a tag name has 1 to 4 single-byte characters: '" + utf8 + "'");
        bytes[n] = static_cast<char>(cp);
    }
    if (n == 0) throw py::value_error("a tag name has 1 to 4 single-byte characters: ''");
    return TDTagName(bytes);
}

py::str TagText(int32_t tagName) {
    char name[5];
    TDTagChars(tagName, name);
    py::ssize_t length = 4;
    while (length > 0 && name[length - 1] == '\0') --length;
    return py::reinterpret_steal<py::str>(PyUnicode_DecodeLatin1(name, length, nullptr));
}

// The same, one text per tag name for the whole process: files share their
// tag names (a few hundred in all), so entries need not make them anew.
// Used under the interpreter lock; the table stops growing at 4096 names.
py::object SharedTagText(int32_t tagName) {
    static auto* texts = new std::unordered_map<int32_t, PyObject*>();
    if (auto it = texts->find(tagName); it != texts->end()) return py::reinterpret_borrow<py::object>(it->second);
    py::object text = TagText(tagName);
    if (texts->size() < 4096) texts->emplace(tagName, text.inc_ref().ptr());
    return text;
}

template <typename T>
constexpr int NumpyType() {
    if constexpr (std::is_same_v<T, uint8_t>) return NPY_UINT8;
    if constexpr (std::is_same_v<T, uint16_t>) return NPY_UINT16;
    if constexpr (std::is_same_v<T, int16_t>) return NPY_INT16;
    if constexpr (std::is_same_v<T, int32_t>) return NPY_INT32;
    if constexpr (std::is_same_v<T, float>) return NPY_FLOAT32;
    if constexpr (std::is_same_v<T, double>) return NPY_FLOAT64;
}

// A new one-dimensional array of n elements, not initialised.
template <typename T>
py::object NewArray(size_t n, T** data) {
    npy_intp dims[1] = {static_cast<npy_intp>(n)};
    PyObject* array = PyArray_SimpleNew(1, dims, NumpyType<T>());
    if (!array) throw py::error_already_set();
    *data = static_cast<T*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    return py::reinterpret_steal<py::object>(array);
}

// A new array of the shape given (at most three dimensions), not
// initialised.
template <typename T>
py::object NewShapedArray(std::initializer_list<size_t> shape, T** data) {
    npy_intp dims[3] = {0, 0, 0};
    int n = 0;
    for (size_t extent : shape) dims[n++] = static_cast<npy_intp>(extent);
    PyObject* array = PyArray_SimpleNew(n, dims, NumpyType<T>());
    if (!array) throw py::error_already_set();
    *data = static_cast<T*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    return py::reinterpret_steal<py::object>(array);
}

// Values as a float64 array of the shape given, which holds them all.
py::object Doubles(const std::vector<double>& values, std::initializer_list<size_t> shape) {
    double* into = nullptr;
    py::object array = NewShapedArray<double>(shape, &into);
    if (!values.empty()) std::memcpy(into, values.data(), values.size() * sizeof(double));
    return array;
}

template <typename T>
py::object EmptyArray() {
    T* unused;
    return NewArray<T>(0, &unused);
}

// The channels: the analysed ones (DATA 9-12, 205) or the raw ones (1-4,
// 105).
constexpr int kAnalysed[] = {9, 10, 11, 12, 205};
constexpr int kRaw[] = {1, 2, 3, 4, 105};

class TraceFile {
public:
    explicit TraceFile(std::string path) : m_path(std::move(path)) {
        int16_t status;
        bool plate = false;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> turn(g_openFiles);
            status = RXIFOpen(m_path.c_str(), 0, TD_O_RDONLY, &m_file);
            // The trace reader takes a plate document's mark for a big-endian
            // trace file; a plate is known by it and refused here. (The mark
            // is the file's first bytes, which the open file keeps.)
            plate = status == 0 && dz::codec::KindOfMagic(m_file->header.magic, 4) == dz::codec::MagicKind::Plate;
            if (plate) {
                RXIFClose(&m_file);
                status = TDERR_BAD_MAGIC;
            }
        }
        if (status != 0) {
            m_file = nullptr;
            Fail(status, m_path + ": " + (plate ? "a plate document, not a trace file" : DzStatusText(status)));
        }
    }
    ~TraceFile() {
        try {
            Close();
        } catch (...) {}
    }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    void Close() {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> mine(m_lock);  // (the interpreter lock is let go first)
        if (!m_file) return;
        std::lock_guard<std::mutex> turn(g_openFiles);
        RXIFClose(&m_file);
        m_file = nullptr;
    }
    bool Closed() const { return m_file == nullptr; }
    const std::string& Path() const { return m_path; }

    // The directory entries as entryType (a named tuple type).
    py::list Entries(const py::object& entryType) {
        std::vector<TDDirEntry> entries;
        {
            auto mine = LockFile();
            entries = Directory();
        }
        EntryMaker make(entryType);
        py::list list(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) PyList_SET_ITEM(list.ptr(), i, make(entries[i]).release().ptr());
        return list;
    }

    // Every entry with its value, in directory order.
    py::list Items(const py::object& entryType) {
        auto mine = LockFile();
        const std::vector<TDDirEntry> entries = Directory();
        EntryMaker make(entryType);
        py::list list(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            py::object entry = make(entries[i]);
            py::object value = Lookup(entries[i].tagName, entries[i].tagNumber);
            PyObject* pair = PyTuple_New(2);
            if (!pair) throw py::error_already_set();
            PyTuple_SET_ITEM(pair, 0, entry.release().ptr());
            PyTuple_SET_ITEM(pair, 1, value.release().ptr());
            PyList_SET_ITEM(list.ptr(), i, pair);
        }
        return list;
    }

    // One entry's value by its element type.
    py::object Get(const std::string& name, int32_t number) { return Get(TagName(name), number); }
    py::object Get(int32_t tag, int32_t number) {
        auto mine = LockFile();
        Open();
        return Lookup(tag, number);
    }

    // The numbers of the DATA entries channels() stacks.
    std::vector<int> ChannelNumbers(std::optional<bool> raw) {
        auto mine = LockFile();
        Open();
        auto present = [&](const int(&numbers)[5]) {
            std::vector<int> found;
            for (int n : numbers) {
                int16_t type, size;
                int32_t count, dataSize;
                void* cached;
                if (TDGetEntryInfo(m_file, TDTagName("DATA"), n, &type, &size, &count, &dataSize, &cached) == 0)
                    found.push_back(n);
            }
            return found;
        };
        if (raw.has_value()) return present(*raw ? kRaw : kAnalysed);
        std::vector<int> analysed = present(kAnalysed);
        return analysed.empty() ? present(kRaw) : analysed;
    }

    // The channels as rows of one array, shorter ones padded with zeros.
    py::array_t<int16_t> ChannelArray(std::optional<bool> raw) {
        std::vector<int> numbers = ChannelNumbers(raw);
        std::vector<py::array_t<int16_t>> rows;
        size_t width = 0;
        for (int n : numbers) {
            py::object value = Get("DATA", n);
            if (!py::isinstance<py::array_t<int16_t>>(value))
                Fail(TDERR_BAD_SIZE, "DATA " + std::to_string(n) + ": not an array of 16-bit samples");
            rows.push_back(value.cast<py::array_t<int16_t>>());
            width = std::max(width, static_cast<size_t>(rows.back().size()));
        }
        py::array_t<int16_t> result({rows.size(), width});
        auto out = result.mutable_unchecked<2>();
        for (size_t r = 0; r < rows.size(); ++r) {
            const int16_t* in = rows[r].data();
            const size_t n = static_cast<size_t>(rows[r].size());
            for (size_t c = 0; c < width; ++c) out(r, c) = c < n ? in[c] : 0;
        }
        return result;
    }

private:
    // What to read of an entry, and whether that means reading the file.
    struct Fetch {
        int32_t tag, number;
        size_t size;  // the entry's data size
        bool fromFile;
    };

    // This file's lock, taken with the interpreter lock let go when another
    // thread has it: a thread waiting for the file never holds up the one
    // that reads it.
    std::unique_lock<std::mutex> LockFile() {
        std::unique_lock<std::mutex> lock(m_lock, std::try_to_lock);
        if (!lock.owns_lock()) {
            py::gil_scoped_release unlocked;
            lock.lock();
        }
        return lock;
    }

    void Open() const {
        if (!m_file) Fail(TDERR_NOT_OPEN, m_path + ": the file is closed");
    }

    // The entries in use (the caller holds the lock).
    std::vector<TDDirEntry> Directory() const {
        Open();
        const size_t count =
            std::min<size_t>(static_cast<size_t>(std::max(m_file->EntryCount(), 0)), m_file->directory.size());
        return std::vector<TDDirEntry>(m_file->directory.begin(), m_file->directory.begin() + count);
    }

    // Entries as entryType: made as the tuple they are when it is a tuple
    // type of a tuple's layout (a named tuple), else by calling it. Entries
    // of one tag name share its text.
    class EntryMaker {
    public:
        explicit EntryMaker(const py::object& entryType) : m_call(entryType) {
            auto* type = reinterpret_cast<PyTypeObject*>(entryType.ptr());
            if (PyType_Check(entryType.ptr()) && PyType_IsSubtype(type, &PyTuple_Type) &&
                type->tp_basicsize == PyTuple_Type.tp_basicsize && type->tp_itemsize == PyTuple_Type.tp_itemsize)
                m_tuple = type;
        }
        py::object operator()(const TDDirEntry& e) {
            if (!m_name || e.tagName != m_tag) {
                m_name = SharedTagText(e.tagName);
                m_tag = e.tagName;
            }
            if (!m_tuple) return m_call(m_name, e.tagNumber, e.elementType, e.numElements, e.dataSize);
            // What tuple.__new__ does for a subtype, without the tuple it
            // copies from.
            py::object fields[] = {m_name, py::int_(e.tagNumber), py::int_(e.elementType), py::int_(e.numElements),
                                   py::int_(e.dataSize)};
            PyObject* entry = m_tuple->tp_alloc(m_tuple, 5);
            if (!entry) throw py::error_already_set();
            for (Py_ssize_t i = 0; i < 5; ++i) PyTuple_SET_ITEM(entry, i, fields[i].release().ptr());
            return py::reinterpret_steal<py::object>(entry);
        }

    private:
        py::object m_call;
        PyTypeObject* m_tuple = nullptr;
        py::object m_name;  // the text of m_tag
        int32_t m_tag = 0;
    };

    // The value of an entry of the open file (the caller holds the lock).
    py::object Lookup(int32_t tag, int32_t number) {
        int16_t type = 0, elementSize = 0;
        int32_t count = 0, dataSize = 0;
        void* cached = nullptr;
        if (int16_t status = TDGetEntryInfo(m_file, tag, number, &type, &elementSize, &count, &dataSize, &cached);
            status != 0)
            Fail(status, TagText(tag).cast<std::string>() + " " + std::to_string(number) + ": " + DzStatusText(status));
        if (dataSize <= 0) return Empty(type);
        // Data of more than 4 bytes not read before comes from the file.
        const Fetch fetch{tag, number, static_cast<size_t>(dataSize), dataSize > 4 && !cached};
        switch (type) {
            case TD_TYPE_BYTE: return Numbers<uint8_t>(fetch, 1, elementSize, count);
            case TD_TYPE_WORD: return Numbers<uint16_t>(fetch, 2, elementSize, count);
            case TD_TYPE_SHORT: return Numbers<int16_t>(fetch, 2, elementSize, count);
            case TD_TYPE_LONG: return Numbers<int32_t>(fetch, 4, elementSize, count);
            case TD_TYPE_FLOAT: return Numbers<float>(fetch, 4, elementSize, count);
            default: break;
        }
        std::string bytes = Read(fetch);
        switch (type) {
            case TD_TYPE_CHAR:
                return StoredText(bytes.data(), std::min(bytes.size(), static_cast<size_t>(std::max(count, 0))));
            case TD_TYPE_PSTRING: {
                if (bytes.empty()) return py::str("");
                size_t length = std::min<size_t>(static_cast<uint8_t>(bytes[0]), bytes.size() - 1);
                return StoredText(bytes.data() + 1, length);
            }
            case TD_TYPE_CSTRING: return StoredText(bytes.data(), strnlen(bytes.data(), bytes.size()));
            case TD_TYPE_DATE:
                if (elementSize == 4) return Dates(bytes, count);
                break;
            case TD_TYPE_TIME:
                if (elementSize == 4) return Times(bytes, count);
                break;
            default: break;
        }
        return py::bytes(bytes);
    }

    // TDGetData into memory of maxLength bytes, letting the interpreter go
    // while the file is read. The length delivered.
    int32_t FetchInto(const Fetch& f, int32_t maxLength, void* into) {
        int32_t length = 0;
        int16_t status;
        if (f.fromFile) {
            py::gil_scoped_release unlocked;
            status = TDGetData(m_file, f.tag, f.number, maxLength, into, &length);
        } else {
            status = TDGetData(m_file, f.tag, f.number, maxLength, into, &length);
        }
        if (status != 0)
            Fail(status,
                 TagText(f.tag).cast<std::string>() + " " + std::to_string(f.number) + ": " + DzStatusText(status));
        return std::clamp(length, 0, maxLength);
    }

    // The entry's data bytes.
    std::string Read(const Fetch& f) {
        std::string bytes(f.size, '\0');
        bytes.resize(static_cast<size_t>(FetchInto(f, static_cast<int32_t>(f.size), bytes.data())));
        return bytes;
    }

    // A numeric array read straight into its memory; an entry whose element
    // size is not the type's comes as its bytes.
    template <typename T>
    py::object Numbers(const Fetch& f, int16_t natural, int16_t elementSize, int32_t count) {
        if (elementSize != natural || count < 0) return py::bytes(Read(f));
        const size_t n = std::min(static_cast<size_t>(count), f.size / sizeof(T));
        T* into = nullptr;
        py::object values = NewArray<T>(n, &into);
        if (n > 0) FetchInto(f, static_cast<int32_t>(n * sizeof(T)), into);
        return values;
    }

    static py::object Empty(int16_t type) {
        switch (type) {
            case TD_TYPE_BYTE: return EmptyArray<uint8_t>();
            case TD_TYPE_WORD: return EmptyArray<uint16_t>();
            case TD_TYPE_SHORT: return EmptyArray<int16_t>();
            case TD_TYPE_LONG: return EmptyArray<int32_t>();
            case TD_TYPE_FLOAT: return EmptyArray<float>();
            case TD_TYPE_CHAR:
            case TD_TYPE_PSTRING:
            case TD_TYPE_CSTRING: return py::str("");
            default: return py::bytes("");
        }
    }

    // A type of the datetime module, looked up on first use and kept for the
    // life of the process in kept. (Not a guarded static: the import may let
    // the interpreter lock go, and a thread waiting on the guard with the lock
    // would never let it back.)
    static py::handle DatetimeType(PyObject*& kept, const char* name) {
        if (!kept) kept = py::object(py::module_::import("datetime").attr(name)).release().ptr();
        return kept;
    }

    // Dates as year (16-bit), month and day bytes; one value alone, several
    // as a list. One that is no calendar date comes as (year, month, day).
    static py::object Dates(const std::string& bytes, int32_t count) {
        static PyObject* dateType = nullptr;
        const py::handle date = DatetimeType(dateType, "date");
        py::list values;
        for (size_t at = 0; at + 4 <= bytes.size() && values.size() < static_cast<size_t>(std::max(count, 0));
             at += 4) {
            int16_t year;
            std::memcpy(&year, bytes.data() + at, 2);
            int month = static_cast<uint8_t>(bytes[at + 2]), day = static_cast<uint8_t>(bytes[at + 3]);
            try {
                values.append(date(year, month, day));
            } catch (const py::error_already_set&) {
                values.append(py::make_tuple(year, month, day));
            }
        }
        return values.size() == 1 ? values[0] : py::object(values);
    }

    // Times as hour, minute, second and hundredths bytes, likewise.
    static py::object Times(const std::string& bytes, int32_t count) {
        static PyObject* timeType = nullptr;
        const py::handle time = DatetimeType(timeType, "time");
        py::list values;
        for (size_t at = 0; at + 4 <= bytes.size() && values.size() < static_cast<size_t>(std::max(count, 0));
             at += 4) {
            int h = static_cast<uint8_t>(bytes[at]), m = static_cast<uint8_t>(bytes[at + 1]);
            int s = static_cast<uint8_t>(bytes[at + 2]), hs = static_cast<uint8_t>(bytes[at + 3]);
            try {
                values.append(time(h, m, s, hs * 10000));
            } catch (const py::error_already_set&) {
                values.append(py::make_tuple(h, m, s, hs));
            }
        }
        return values.size() == 1 ? values[0] : py::object(values);
    }

    std::string m_path;
    TDFile* m_file = nullptr;
    std::mutex m_lock;  // one call at a time on this file
};

// TraceFile.get as a plain method of the type, past pybind11's dispatcher:
// a loop of get() over entries() spends more in the call than in the read.
// Its arguments convert as pybind11 converts them, and failures are
// translated as pybind11 translates them.
const py::detail::type_info* g_traceFileType = nullptr;

// The TypeError pybind11 raises for arguments that do not fit, word for
// word.
PyObject* IncompatibleGetArguments(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::string message =
        "get(): incompatible function arguments. The following argument types are supported:\n"
        "    1. (self: dorovodoz._core.TraceFile, name: str, number: int = 1) -> object\n\nInvoked with: ";
    auto repr = [](PyObject* o) -> std::string {
        try {
            return py::repr(o);
        } catch (const py::error_already_set&) {
            return "<repr raised Error>";
        }
    };
    message += repr(self);
    for (Py_ssize_t i = 0; i < nargs; ++i) message += ", " + repr(args[i]);
    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        message += k == 0 ? "; kwargs: " : ", ";
        message += py::str(PyTuple_GET_ITEM(kwnames, k)).cast<std::string>() + "=" + repr(args[nargs + k]);
    }
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return nullptr;
}

PyObject* TraceFileGet(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    try {
        // (name, number), positional or by keyword.
        PyObject* given[2] = {nullptr, nullptr};
        if (nargs > 2) return IncompatibleGetArguments(self, args, nargs, kwnames);
        for (Py_ssize_t i = 0; i < nargs; ++i) given[i] = args[i];
        const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
        for (Py_ssize_t k = 0; k < keywords; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            int slot = PyUnicode_CompareWithASCIIString(key, "name") == 0     ? 0
                       : PyUnicode_CompareWithASCIIString(key, "number") == 0 ? 1
                                                                              : -1;
            if (slot < 0) return IncompatibleGetArguments(self, args, nargs, kwnames);
            if (given[slot]) return IncompatibleGetArguments(self, args, nargs, kwnames);
            given[slot] = args[nargs + k];
        }
        if (!given[0]) return IncompatibleGetArguments(self, args, nargs, kwnames);
        py::detail::make_caster<int32_t> number;
        if (given[1] && !number.load(given[1], true)) return IncompatibleGetArguments(self, args, nargs, kwnames);
        int32_t tag;
        if (PyUnicode_Check(given[0]) && PyUnicode_READY(given[0]) == 0 && PyUnicode_IS_ASCII(given[0]) &&
            PyUnicode_GET_LENGTH(given[0]) >= 1 && PyUnicode_GET_LENGTH(given[0]) <= 4) {
            // The usual name: 1 to 4 ASCII characters, one byte each.
            char bytes[5] = {0, 0, 0, 0, 0};
            std::memcpy(bytes, PyUnicode_1BYTE_DATA(given[0]), static_cast<size_t>(PyUnicode_GET_LENGTH(given[0])));
            tag = TDTagName(bytes);
        } else {
            py::detail::make_caster<std::string> name;
            if (!name.load(given[0], true)) return IncompatibleGetArguments(self, args, nargs, kwnames);
            tag = TagName(py::detail::cast_op<std::string&>(name));
        }
        // The method's descriptor has checked that self is a TraceFile.
        auto* inst = reinterpret_cast<py::detail::instance*>(self);
        void* value = nullptr;
        if (inst->simple_layout)
            value = inst->simple_value_holder[0];
        else if (py::detail::value_and_holder v = inst->get_value_and_holder(g_traceFileType, false); v.inst)
            value = v.value_ptr();
        if (!value) {
            PyErr_SetString(PyExc_TypeError, "get(): the TraceFile was not initialised");
            return nullptr;
        }
        return static_cast<TraceFile*>(value)
            ->Get(tag, given[1] ? py::detail::cast_op<int32_t>(number) : 1)
            .release()
            .ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (...) {
        if (!py::detail::apply_exception_translators(
                py::detail::get_local_internals().registered_exception_translators) &&
            !py::detail::apply_exception_translators(py::detail::get_internals().registered_exception_translators))
            PyErr_SetString(PyExc_SystemError, "get(): an exception escaped the exception translators");
    }
    return nullptr;
}

PyMethodDef g_getMethod = {
    "get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&TraceFileGet)), METH_FASTCALL | METH_KEYWORDS,
    "get($self, /, name, number=1)\n--\n\nThe value of entry (name, number) by its element type."};

// Every writing call refuses, before it writes anything, an output that
// is one of its inputs (the same file by device and inode, whatever the
// names), as tracelet does: jobs' own outputs and the call's others.
void RefuseOutputsThatAreInputs(const std::vector<ConvertJob>& jobs, const std::vector<std::string>& outputs) {
    OutputInputClash clash;
    bool found = false;
    {
        py::gil_scoped_release unlocked;
        found = FindOutputThatIsAnInput(jobs, outputs, &clash);
    }
    if (found)
        Fail(EINVAL,
             "the output " + clash.output + " would replace the input " + clash.input + "; nothing was written");
}

// A signal Python caught while a batch ran: its handler raised (Ctrl-C:
// KeyboardInterrupt), and the exception waits in the thread's state.
struct Interrupted {};

// Runs what Python's handlers of the signals that came meanwhile do; called
// without the interpreter lock. (Only the main thread runs them: a batch
// in another thread is not stopped, as Python stops no other thread.)
void StopOnSignals() {
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) throw Interrupted{};
}

// Removes the part files that the workers of an interrupted batch had
// begun: theirs, since the workers are gone by then (see
// DzRemoveStaleParts).
void RemoveLeftParts(const std::vector<ConvertJob>& jobs) {
    std::set<std::string> folders;
    for (const ConvertJob& job : jobs)
        for (const std::string& path : JobOutputPaths(job)) {
            const std::string folder = std::filesystem::path(path).parent_path().string();
            folders.insert(folder.empty() ? "." : folder);
        }
    for (const std::string& folder : folders) DzRemoveStaleParts(folder.c_str());
}

// Runs jobs through the conversion layer without the interpreter lock; the
// dumps open and close trace files, so they take their turn. A signal that
// Python handles by raising (Ctrl-C) stops the batch before the next input
// and, with workers, within a tenth of a second: they are stopped, their
// part files removed, and the exception raised.
std::vector<ConvertResult> RunJobs(const std::vector<ConvertJob>& jobs, int workers, double timeout) {
    std::vector<ConvertResult> results(jobs.size());
    bool interrupted = false;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> turn(g_openFiles);
        ConvertRunOptions options;
        options.workers = workers;
        options.timeoutSeconds = timeout;
        options.finished = [&](size_t i, ConvertResult& result) { results[i] = std::move(result); };
        options.starting = [](size_t, bool) { StopOnSignals(); };
        options.tickMilliseconds = 100;
        options.tick = StopOnSignals;
        try {
            RunConvertJobs(jobs, options);
        } catch (const Interrupted&) {
            interrupted = true;
            RemoveLeftParts(jobs);
        }
        std::fflush(stdout);
    }
    if (interrupted) throw py::error_already_set();
    return results;
}

// The converter's dump of one file: to BASE.txt and BASE.xml on request,
// and to standard output with console. 0, or 2 when the file (or an
// output) failed, with the reasons on standard error.
int Dump(const std::string& path, bool text, bool xml, bool verbose, bool header, std::optional<std::string> outDir,
         bool console) {
    ConvertJob job;
    job.input = path;
    job.options.silent = !console;
    job.options.text = text;
    job.options.xml = xml;
    job.options.verbose = verbose;
    job.options.header = header;
    job.options.outputDirectory = outDir.value_or("");
    RefuseOutputsThatAreInputs({job}, {});
    ConvertResult result = std::move(RunJobs({job}, 1, 0).front());
    if (result.Ok()) return 0;
    py::object err = py::module_::import("sys").attr("stderr");
    for (const std::string& failure : result.failures)
        err.attr("write")(FsText("dorovodoz: " + path + ": " + failure + "\n"));
    return 2;
}

OutputTarget Target(bool on) { return on ? OutputTarget::File : OutputTarget::None; }

// --- RDML and plates made from rows ---

// The plate document at path as RDML into out; the remarks (ids made
// unique) come back.
py::list ToRdml(const std::string& path, const std::string& out) {
    ConvertJob source;
    source.input = path;
    RefuseOutputsThatAreInputs({source}, {out});
    ExportResult r;
    int writeError = 0;
    {
        py::gil_scoped_release unlocked;
        CFileSink sink(out.c_str());
        if (!sink.IsOpen()) {
            writeError = sink.Error();
        } else {
            r = ExportRdml(path.c_str(), sink);
            if (r.status != 0 || !r.note.empty())
                sink.Discard();
            else
                writeError = sink.Close();
        }
    }
    if (r.status != 0) Fail(r.status, path + ": " + r.failure);
    if (!r.note.empty()) Fail(EINVAL, path + ": " + r.note);
    if (writeError != 0) Fail(writeError, out + ": " + DzStatusText(writeError));
    return FsTexts(r.remarks);
}

// A plate document at path from the rows of a sample sheet. A faulty row
// raises the package's SheetError naming the row (from 0) and column; an
// existing path is replaced only with overwrite.
py::list MakePlateFromRows(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows,
                           const std::string& path, int plate, bool overwrite) {
    if (plate != 0 && plate != 96 && plate != 384) throw py::value_error("plate is 96 or 384 (None: from the wells)");
    ExchangeResult r;
    bool sheetFault = false;
    {
        py::gil_scoped_release unlocked;
        PlateSheetOptions options;
        options.plate = plate;
        PlateSetup setup;
        r = PlateSetupFromRows(columns, rows, options, &setup);
        sheetFault = !r.ok;
        if (r.ok) {
            std::vector<std::string> remarks = std::move(r.remarks);
            r = WritePlateDocument(setup, path, overwrite);
            r.remarks.insert(r.remarks.begin(), remarks.begin(), remarks.end());
        }
    }
    if (r.ok) return FsTexts(r.remarks);
    if (sheetFault) {
        py::object error = py::module_::import("dorovodoz").attr("SheetError");
        py::object row = r.line >= 2 ? py::object(py::int_(r.line - 2)) : py::object(py::none());
        py::object column = r.column.empty() ? py::object(py::none()) : py::object(py::str(r.column));
        PyErr_SetObject(error.ptr(), error(py::str(r.failure), EINVAL, row, column).ptr());
        throw py::error_already_set();
    }
    const std::string hint = r.error == EEXIST ? " (overwrite=True replaces it)" : "";
    Fail(r.error != 0 ? r.error : EINVAL, (r.path.empty() ? path : r.path) + ": " + r.failure + hint);
}

// --- fragment sizing ---

// The size standard: None for the default, a built-in name or a file's path
// (bytes), or a sequence of lengths in bp.
SizeStandard StandardOf(const py::object& standard) {
    SizeStandard result;
    if (standard.is_none()) return result;
    std::string why;
    if (py::isinstance<py::bytes>(standard) || py::isinstance<py::str>(standard)) {
        const std::string word = standard.cast<std::string>();
        if (!LoadSizeStandard(word, &result, &why)) Fail(EINVAL, word + ": " + why);
        return result;
    }
    // Lengths given in memory go through the file reader's checks.
    std::string text;
    for (const py::handle item : standard) {
        const double bp = item.cast<double>();
        char number[40];
        std::snprintf(number, sizeof number, "%.17g\n", bp);
        text += number;
    }
    if (!ParseSizeStandard(text, &result, &why)) throw py::value_error("standard: " + why);
    result.name = "given";
    return result;
}

// The sizing options; a threshold not given (None) keeps the library's default.
SizingOptions SizingOptionsOf(const py::object& standard, int standardDye, const std::string& method,
                              std::optional<double> minHeight, std::optional<double> minFraction,
                              std::optional<double> minQuality) {
    SizingOptions options;
    options.standard = StandardOf(standard);
    if (standardDye < 0 || standardDye > 5)
        throw py::value_error("standard_dye is a dye from 1 to 5 (0 or None: the last)");
    options.standardDye = standardDye;
    if (method == SizingMethodName(SizingMethod::LocalSouthern))
        options.method = SizingMethod::LocalSouthern;
    else if (method == SizingMethodName(SizingMethod::Cubic))
        options.method = SizingMethod::Cubic;
    else
        throw py::value_error("method is local_southern or cubic");
    options.peaks.minHeight = minHeight.value_or(options.peaks.minHeight);
    options.peaks.minFraction = minFraction.value_or(options.peaks.minFraction);
    options.minQuality = minQuality.value_or(options.minQuality);
    const double height = options.peaks.minHeight, fraction = options.peaks.minFraction, quality = options.minQuality;
    if (!(height >= 0) || !(fraction >= 0 && fraction <= 1) || !(quality >= 0 && quality <= 1))
        throw py::value_error("min_height is at least 0; min_fraction and min_quality lie between 0 and 1");
    return options;
}

// A sizing of one trace file, for Python.
class Sizing {
public:
    explicit Sizing(SizingResult result) : m_r(std::move(result)) {}
    const SizingResult& Result() const { return m_r; }

    // The peaks as columns: numbers as arrays (NaN where a size or a ladder
    // length is missing), names and flags as lists.
    py::dict PeakColumns() const {
        const size_t n = m_r.peaks.size();
        int32_t* dye = nullptr;
        double *scan = nullptr, *size = nullptr, *height = nullptr, *area = nullptr, *width = nullptr,
               *ladder = nullptr;
        py::dict d;
        d["dye"] = NewArray<int32_t>(n, &dye);
        d["scan"] = NewArray<double>(n, &scan);
        d["size_bp"] = NewArray<double>(n, &size);
        d["height"] = NewArray<double>(n, &height);
        d["area"] = NewArray<double>(n, &area);
        d["width"] = NewArray<double>(n, &width);
        d["ladder_bp"] = NewArray<double>(n, &ladder);
        py::list names, flags;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> ladderOf(n, nan);
        for (const LadderMatch& m : m_r.matches)
            if (m.peak >= 0 && static_cast<size_t>(m.peak) < n) ladderOf[static_cast<size_t>(m.peak)] = m.bp;
        for (size_t i = 0; i < n; ++i) {
            const FragmentPeak& p = m_r.peaks[i];
            dye[i] = p.dye;
            scan[i] = p.scan;
            size[i] = p.sized ? p.sizeBp : nan;
            height[i] = p.height;
            area[i] = p.area;
            width[i] = p.width;
            ladder[i] = ladderOf[i];
            std::string name;
            for (const DyeSignal& signal : m_r.signals)
                if (signal.dye == p.dye) name = signal.name;
            names.append(StoredText(name.data(), name.size()));
            flags.append(PeakFlagWords(p.flags));
        }
        d["dye_name"] = names;
        d["flags"] = flags;
        return d;
    }
    py::list Matches() const {
        py::list list;
        for (const LadderMatch& m : m_r.matches) list.append(py::make_tuple(m.fragment, m.bp, m.scan, m.peak));
        return list;
    }
    // bp of each scan; NaN outside the ladder or when sizing failed.
    py::object Bp(py::array_t<double, py::array::c_style | py::array::forcecast> scans) const {
        const size_t n = static_cast<size_t>(scans.size());
        double* into = nullptr;
        py::object out = NewArray<double>(n, &into);
        const double* from = scans.data();
        for (size_t i = 0; i < n; ++i) {
            double bp = 0;
            into[i] = m_r.SizeAt(from[i], &bp) ? bp : std::numeric_limits<double>::quiet_NaN();
        }
        return out;
    }

private:
    SizingResult m_r;
};

Sizing Size(const std::string& path, const py::object& standard, int standardDye, const std::string& method,
            std::optional<double> minHeight, std::optional<double> minFraction, std::optional<double> minQuality) {
    const SizingOptions options = SizingOptionsOf(standard, standardDye, method, minHeight, minFraction, minQuality);
    std::vector<DyeSignal> signals;
    std::string why;
    int status = 0;
    SizingResult result;
    {
        py::gil_scoped_release unlocked;
        status = ReadDyeSignals(path.c_str(), &signals, &why);
        if (status == 0) result = SizeSignals(std::move(signals), options);
    }
    if (status != 0) Fail(status, path + ": " + why);
    return Sizing(std::move(result));
}

py::object Count(int value) { return value < 0 ? py::object(py::none()) : py::object(py::int_(value)); }

// The qPCR settings from the Python side: baseline 0 stored, 1 auto, 2 the
// range start-end; threshold 0 stored, 1 auto, 2 value (checked there).
QpcrOptions QpcrOptionsOf(int baseline, int start, int end, int threshold, double value) {
    QpcrOptions options;
    options.baseline = static_cast<QpcrOptions::Baseline>(std::clamp(baseline, 0, 2));
    options.baselineStart = start;
    options.baselineEnd = end;
    options.threshold = static_cast<QpcrOptions::Threshold>(std::clamp(threshold, 0, 2));
    options.thresholdValue = value;
    return options;
}

// A plate document's readings multicomponented: the arrays of
// PlateAmplification, shaped wells x cycles x channels or dyes.
py::dict PlateAmplificationOf(const std::string& path) {
    PlateAmplification amplification;
    std::string failure;
    int code = 0;
    {
        py::gil_scoped_release unlocked;
        QDX2FileManager doc;
        if (int status = LoadPlateDocument(path.c_str(), doc, &failure); status != 0)
            code = doc.GetOpenError() != 0 ? doc.GetOpenError() : status;
        else if (ReadPlateAmplification(doc, &amplification, &failure) != 0)
            code = EINVAL;
    }
    if (code != 0) Fail(code, path + ": " + failure);
    const auto wells = static_cast<size_t>(amplification.wells), cycles = static_cast<size_t>(amplification.cycles);
    const auto channels = static_cast<size_t>(amplification.channels);
    const size_t dyes = amplification.dyes.size();
    py::dict d;
    d["stage"] = amplification.stage;
    d["cycles"] = Doubles(amplification.cycleNumbers, {cycles});
    d["channels"] = amplification.channels;
    py::list dyeNames;
    for (const std::string& dye : amplification.dyes) dyeNames.append(StoredText(dye.data(), dye.size()));
    d["dyes"] = dyeNames;
    d["passive_reference"] = StoredText(amplification.passiveReference.data(), amplification.passiveReference.size());
    d["raw"] = Doubles(amplification.raw, {wells, cycles, channels});
    d["amounts"] = Doubles(amplification.amounts, {wells, cycles, dyes});
    d["rn"] = Doubles(amplification.rn, {wells, cycles, dyes});
    py::list flags, read;
    for (size_t w = 0; w < wells; ++w) {
        flags.append(QpcrFlagWords(w < amplification.wellFlags.size() ? amplification.wellFlags[w] : 0));
        read.append(w < amplification.read.size() && amplification.read[w]);
    }
    d["well_flags"] = flags;
    d["read"] = read;
    return d;
}

// The rows of the analysis of a plate document or an RDML file, column by
// column: texts as lists, numbers as arrays (NaN where there is none).
py::dict AnalyseQpcrOf(const std::string& path, int baseline, int start, int end, int threshold, double value) {
    const QpcrOptions options = QpcrOptionsOf(baseline, start, end, threshold, value);
    QpcrResult result;
    std::string failure;
    int code = 0;
    {
        py::gil_scoped_release unlocked;
        const FileKindProbe probe = ProbeFileKind(path.c_str());
        QpcrData data;
        if (probe.error != 0) {
            code = probe.error;
            failure = DzStatusText(probe.error);
        } else if (probe.kind == FileKind::Plate || probe.kind == FileKind::Rdml) {
            const int read = probe.kind == FileKind::Plate ? ReadPlateQpcr(path.c_str(), &data, &failure)
                                                           : ReadRdmlQpcr(path.c_str(), &data, &failure);
            if (read != 0) {
                code = EINVAL;
            } else {
                result = AnalyseQpcr(data, options);
                if (!result.ok) {
                    code = EINVAL;
                    failure = "the qPCR analysis failed: " + result.failure;
                }
            }
        } else {
            code = EINVAL;
            failure =
                probe.kind == FileKind::Trace ? "a trace file has no qPCR readings" : NeitherKindWords(probe.leading);
        }
    }
    if (code != 0) Fail(code, path + ": " + failure);
    const size_t n = result.wells.size();
    const char* textColumns[] = {"run", "well", "sample", "sample_type", "target", "dye", "flags"};
    py::list texts[7];
    const char* realColumns[] = {"quantity",          "cq",      "efficiency", "n0", "threshold",
                                 "quantity_estimate", "cq_mean", "cq_sd"};
    double* reals[8];
    py::dict d;
    for (size_t c = 0; c < 8; ++c) d[realColumns[c]] = NewArray<double>(n, &reals[c]);
    int32_t *first = nullptr, *last = nullptr;
    d["baseline_start"] = NewArray<int32_t>(n, &first);
    d["baseline_end"] = NewArray<int32_t>(n, &last);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (size_t i = 0; i < n; ++i) {
        const QpcrWell& w = result.wells[i];
        const std::string* words[] = {&w.run, &w.well, &w.sample, &w.sampleType, &w.target, &w.dye};
        for (size_t c = 0; c < 6; ++c) texts[c].append(StoredText(words[c]->data(), words[c]->size()));
        texts[6].append(py::str(QpcrFlagWords(w.flags)));
        const std::optional<double> values[] = {w.quantity,         w.cq,     w.efficiency, w.n0, w.threshold,
                                                w.quantityEstimate, w.cqMean, w.cqSd};
        for (size_t c = 0; c < 8; ++c) reals[c][i] = values[c].value_or(nan);
        first[i] = w.baselineStart;
        last[i] = w.baselineEnd;
    }
    for (size_t c = 0; c < 7; ++c) d[textColumns[c]] = texts[c];
    d["notes"] = FsTexts(result.notes);
    return d;
}

// The curves of a plate document or an RDML file (known by content) and
// their amplification analysis; raises Error with the words of a failure.
// With analyse false, only the curves are read.
void ReadAndAnalyse(const std::string& path, const QpcrOptions& options, bool analyse, QpcrData* data,
                    QpcrResult* result) {
    std::string failure;
    int code = 0;
    {
        py::gil_scoped_release unlocked;
        const FileKindProbe probe = ProbeFileKind(path.c_str());
        if (probe.error != 0) {
            code = probe.error;
            failure = DzStatusText(probe.error);
        } else if (probe.kind == FileKind::Plate || probe.kind == FileKind::Rdml) {
            const int read = probe.kind == FileKind::Plate ? ReadPlateQpcr(path.c_str(), data, &failure)
                                                           : ReadRdmlQpcr(path.c_str(), data, &failure);
            if (read != 0) {
                code = EINVAL;
            } else if (analyse) {
                *result = AnalyseQpcr(*data, options);
                if (!result->ok) {
                    code = EINVAL;
                    failure = "the qPCR analysis failed: " + result->failure;
                }
            }
        } else {
            code = EINVAL;
            failure =
                probe.kind == FileKind::Trace ? "a trace file has no qPCR readings" : NeitherKindWords(probe.leading);
        }
    }
    if (code != 0) Fail(code, path + ": " + failure);
}

// Text columns and number columns (NaN where a row has none), filled row
// by row.
struct Columns {
    std::vector<py::list> texts;
    std::vector<double*> reals;
    py::dict d;
    Columns(size_t n, std::initializer_list<const char*> textNames, std::initializer_list<const char*> realNames)
        : texts(textNames.size()), reals(realNames.size()) {
        size_t c = 0;
        for (const char* name : realNames) d[name] = NewArray<double>(n, &reals[c++]);
        c = 0;
        for (const char* name : textNames) d[name] = texts[c++];
    }
    static double Real(const std::optional<double>& value) {
        return value.value_or(std::numeric_limits<double>::quiet_NaN());
    }
};

// The rows of the melt analysis, one per peak (peak 1 the main one) and
// one with peak 0 for a curve without a peak, column by column.
py::dict AnalyseMeltOf(const std::string& path) {
    QpcrData data;
    QpcrResult unused;
    ReadAndAnalyse(path, QpcrOptions(), false, &data, &unused);
    QpcrMeltResult melt;
    {
        py::gil_scoped_release unlocked;
        melt = AnalyseMelt(data);
    }
    if (!melt.ok) Fail(EINVAL, path + ": " + (data.melts.empty() ? std::string("no melt curves") : melt.failure));
    size_t n = 0;
    for (const QpcrMeltWell& w : melt.wells) n += std::max<size_t>(w.peaks.size(), 1);
    Columns columns(n, {"run", "well", "sample", "target", "flags"}, {"tm", "height", "width", "share"});
    int32_t* peak = nullptr;
    columns.d["peak"] = NewArray<int32_t>(n, &peak);
    size_t row = 0;
    for (const QpcrMeltWell& w : melt.wells) {
        const std::string flags = QpcrMeltFlagWords(w.flags);
        for (size_t p = 0; p < std::max<size_t>(w.peaks.size(), 1); ++p, ++row) {
            const std::string* words[] = {&w.run, &w.well, &w.sample, &w.target};
            for (size_t c = 0; c < 4; ++c) columns.texts[c].append(StoredText(words[c]->data(), words[c]->size()));
            columns.texts[4].append(py::str(flags));
            const bool has = p < w.peaks.size();
            peak[row] = has ? static_cast<int32_t>(p + 1) : 0;
            const std::optional<double> values[] = {
                has ? std::optional<double>(w.peaks[p].tm) : std::nullopt,
                has ? std::optional<double>(w.peaks[p].height) : std::nullopt,
                has ? std::optional<double>(w.peaks[p].width) : std::nullopt,
                has ? std::optional<double>(w.peaks[p].share) : std::nullopt,
            };
            for (size_t c = 0; c < 4; ++c) columns.reals[c][row] = Columns::Real(values[c]);
        }
    }
    columns.d["notes"] = FsTexts(melt.notes);
    return columns.d;
}

// The relative quantities of a file's analysed curves, one row per sample
// and target, column by column.
py::dict RelativeQuantitiesOf(const std::string& path, int baseline, int start, int end, int threshold, double value,
                              const std::vector<std::string>& references, const std::string& calibrator,
                              std::optional<double> efficiency) {
    QpcrData data;
    QpcrResult result;
    ReadAndAnalyse(path, QpcrOptionsOf(baseline, start, end, threshold, value), true, &data, &result);
    QpcrRqOptions options;
    options.references = references;
    options.calibrator = calibrator;
    options.efficiency = efficiency;
    QpcrRqResult rq;
    {
        py::gil_scoped_release unlocked;
        rq = RelativeQuantities(data, result, options);
    }
    if (!rq.ok) Fail(EINVAL, path + ": the relative quantification failed: " + rq.failure);
    const size_t n = rq.rows.size();
    Columns columns(n, {"sample", "target", "reference", "calibrator", "flags"},
                    {"efficiency", "dcq", "ddcq", "rq", "rq_low", "rq_high"});
    int32_t* replicates = nullptr;
    columns.d["replicates"] = NewArray<int32_t>(n, &replicates);
    for (size_t i = 0; i < n; ++i) {
        const QpcrRqRow& r = rq.rows[i];
        const std::string* words[] = {&r.sample, &r.target, &r.reference, &r.calibrator};
        for (size_t c = 0; c < 4; ++c) columns.texts[c].append(StoredText(words[c]->data(), words[c]->size()));
        columns.texts[4].append(py::str(QpcrRqFlagWords(r.flags)));
        const std::optional<double> values[] = {r.efficiency, r.dcq, r.ddcq, r.rq, r.rqLow, r.rqHigh};
        for (size_t c = 0; c < 6; ++c) columns.reals[c][i] = Columns::Real(values[c]);
        replicates[i] = r.replicates;
    }
    py::list names;
    for (const std::string& name : rq.references) names.append(StoredText(name.data(), name.size()));
    columns.d["references"] = names;
    columns.d["calibrator_sample"] = StoredText(rq.calibrator.data(), rq.calibrator.size());
    columns.d["notes"] = FsTexts(rq.notes);
    return columns.d;
}

// The genotype calls of a plate document's end-point reads, one row per
// well and marker, column by column; raises Error with the words of a
// failure.
py::dict GenotypesOf(const std::string& path, double minConfidence) {
    if (!(minConfidence >= 0 && minConfidence <= 1)) throw py::value_error("min_confidence is a number from 0 to 1");
    QpcrGenotypeOptions options;
    options.minConfidence = minConfidence;
    QpcrGenotypeResult result;
    std::string failure;
    int code = 0;
    {
        py::gil_scoped_release unlocked;
        const FileKindProbe probe = ProbeFileKind(path.c_str());
        QpcrGenotypeData data;
        if (probe.error != 0) {
            code = probe.error;
            failure = DzStatusText(probe.error);
        } else if (probe.kind != FileKind::Plate) {
            code = EINVAL;
            failure = probe.kind == FileKind::Trace  ? "a trace file has no qPCR readings"
                      : probe.kind == FileKind::Rdml ? "an RDML file has no end-point reads"
                                                     : NeitherKindWords(probe.leading);
        } else if (ReadPlateGenotypes(path.c_str(), &data, &failure) != 0) {
            code = EINVAL;
        } else {
            result = CallGenotypes(data, options);
            if (!result.ok) {
                code = EINVAL;
                failure = "the genotype calling failed: " + result.failure;
            }
        }
    }
    if (code != 0) Fail(code, path + ": " + failure);
    const std::vector<QpcrGenotypeMarker>& markers = result.data.markers;
    size_t n = 0;
    for (const QpcrGenotypeWell& w : result.data.wells) n += w.marker < markers.size() ? 1 : 0;
    Columns columns(
        n, {"run", "well", "sample", "sample_type", "marker", "allele_x", "allele_y", "call", "stored_call", "flags"},
        {"x", "y", "confidence", "stored_confidence"});
    int32_t *row = nullptr, *column = nullptr;
    columns.d["row"] = NewArray<int32_t>(n, &row);
    columns.d["column"] = NewArray<int32_t>(n, &column);
    size_t i = 0;
    for (const QpcrGenotypeWell& w : result.data.wells) {
        if (w.marker >= markers.size()) continue;
        const QpcrGenotypeMarker& m = markers[w.marker];
        const std::string* words[] = {&w.run, &w.well, &w.sample, &w.sampleType, &m.name, &m.alleleX, &m.alleleY};
        for (size_t c = 0; c < 7; ++c) columns.texts[c].append(StoredText(words[c]->data(), words[c]->size()));
        const std::string call = QpcrGenotypeCallWords(w.call, m);
        const std::string stored = QpcrGenotypeCallWords(w.storedCall, m, w.storedCode);
        columns.texts[7].append(StoredText(call.data(), call.size()));
        columns.texts[8].append(StoredText(stored.data(), stored.size()));
        columns.texts[9].append(py::str(QpcrGenotypeFlagWords(w.flags)));
        const std::optional<double> values[] = {w.x, w.y, w.confidence, w.storedConfidence};
        for (size_t c = 0; c < 4; ++c) columns.reals[c][i] = Columns::Real(values[c]);
        row[i] = w.row;
        column[i] = w.column;
        ++i;
    }
    columns.d["notes"] = FsTexts(result.notes);
    return columns.d;
}

// A batch of files through the conversion layer: one dictionary per input,
// in input order.
py::list Convert(const std::vector<std::string>& paths, bool text, bool xml, bool verbose, bool header, bool chars,
                 bool report, bool features, bool picture, bool fastq, bool fasta, bool trim, bool scf, bool tsv,
                 bool json, bool summary, std::optional<std::string> tags, std::optional<std::string> outDir,
                 std::optional<std::string> html, bool silent, int jobs, double timeout, const py::object& sizing,
                 const py::object& qpcr) {
    ConvertOptions options;
    if (!qpcr.is_none()) {
        // {"cq", "melt", "rq", "genotypes", "baseline", "start", "end", "threshold", "value",
        // "references", "calibrator", "efficiency", "min_confidence"}, checked by the Python side
        py::dict given = qpcr.cast<py::dict>();
        options.cq = given["cq"].cast<bool>();
        options.melt = given["melt"].cast<bool>();
        options.rq = given["rq"].cast<bool>();
        options.genotypes = given["genotypes"].cast<bool>();
        options.genotypeOptions.minConfidence = given["min_confidence"].cast<double>();
        options.rqOptions.references = given["references"].cast<std::vector<std::string>>();
        options.rqOptions.calibrator = given["calibrator"].cast<std::string>();
        options.rqOptions.efficiency = given["efficiency"].cast<std::optional<double>>();
        options.qpcr =
            QpcrOptionsOf(given["baseline"].cast<int>(), given["start"].cast<int>(), given["end"].cast<int>(),
                          given["threshold"].cast<int>(), given["value"].cast<double>());
    }
    if (!sizing.is_none()) {
        // {"peaks", "bins", "standard", "standard_dye", "method"}; the thresholds keep their defaults
        py::dict given = sizing.cast<py::dict>();
        options.peaks = given["peaks"].cast<bool>();
        options.sizing = SizingOptionsOf(given["standard"], given["standard_dye"].cast<int>(),
                                         given["method"].cast<std::string>(), std::nullopt, std::nullopt, std::nullopt);
        if (!given["bins"].is_none()) {
            const std::string bins = given["bins"].cast<std::string>();
            std::string why;
            if (!ReadBinPanel(bins, &options.bins, &why)) Fail(EINVAL, bins + ": " + why);
        }
    }
    options.text = text;
    options.xml = xml;
    options.verbose = verbose;
    options.header = header;
    options.chars = chars;
    options.report = report;
    options.features = features;
    options.picture = picture;
    options.fastq = Target(fastq);
    options.fasta = Target(fasta);
    options.trim = trim;
    options.scf = scf;
    options.tsv = tsv;
    options.json = Target(json);
    options.summary = summary;
    options.silent = silent;
    options.outputDirectory = outDir.value_or("");
    options.htmlDirectory = html.value_or("");
    if (html && html->empty()) throw py::value_error("html names the report folder");
    if (trim && !fastq && !fasta) throw py::value_error("trim goes with fastq or fasta");
    if (tags) {
        std::string refused;
        if (TagSelection::Parse(tags->c_str(), &options.selection, &refused) != 0)
            throw py::value_error("unknown tag name '" + refused + "'");
    }
    if (jobs < 0) throw py::value_error("jobs is the number of worker processes (0: one per processor)");
    if (!(timeout >= 0)) throw py::value_error("timeout is a number of seconds (0: no limit)");
    std::vector<ConvertJob> batch;
    for (const std::string& path : paths) {
        ConvertJob job;
        job.input = path;
        job.options = options;
        batch.push_back(std::move(job));
    }
    RefuseOutputsThatAreInputs(batch, html ? ReportFiles(*html) : std::vector<std::string>());
    std::vector<ConvertResult> results = RunJobs(batch, jobs == 0 ? DzProcessorCount() : jobs, timeout);
    if (html) {
        // The report's index and shared files, from every result.
        std::string why;
        int error = 0;
        {
            py::gil_scoped_release unlocked;
            error = DzMakeFolders(html->c_str());
            if (error != 0)
                why = "cannot create the report folder " + *html + ": " + DzStatusText(error);
            else
                error = WriteReportIndex(results, *html, &why);
        }
        if (error != 0) Fail(error, why);
    }
    py::list list;
    for (const ConvertResult& r : results) {
        py::dict d;
        d["input"] = FsText(r.input);
        d["kind"] = FileKindName(r.kind);
        d["status"] = ConvertStatusName(r.status);
        d["failures"] = FsTexts(r.failures);
        d["notes"] = FsTexts(r.notes);
        d["outputs"] = FsTexts(r.outputs);
        if (r.summarized) {
            const SummaryRow& row = r.summary;
            py::dict s;
            s["path"] = FsText(row.path);  // as given; the line has it as UTF-8
            s["kind"] = row.kind;
            s["status"] = FsText(row.status);
            s["byte_order"] = row.byteOrder;  // the summary's texts are UTF-8 already
            s["entries"] = Count(row.entries);
            s["sample"] = row.sample;
            s["instrument"] = row.instrument;
            s["run_date"] = row.runDate;
            s["dyes"] = Count(row.dyes);
            s["scans"] = Count(row.scans);
            s["bases_called"] = Count(row.bases);
            s["mean_quality"] = row.meanQuality < 0 ? py::object(py::none()) : py::object(py::float_(row.meanQuality));
            s["wells"] = Count(row.wells);
            s["wells_used"] = Count(row.wellsUsed);
            s["detectors"] = Count(row.detectors);
            s["markers"] = Count(row.markers);
            s["assay_type"] = row.assayType;
            s["ladder_matched"] = row.ladderMatched;
            s["sizing_quality"] =
                row.sizingQuality < 0 ? py::object(py::none()) : py::object(py::float_(row.sizingQuality));
            s["curves"] = Count(row.curves);
            s["curves_with_cq"] = Count(row.curvesWithCq);
            s["line"] = SummaryLine(row);
            d["summary"] = s;
        } else {
            d["summary"] = py::none();
        }
        list.append(d);
    }
    return list;
}

// Text of a fixed field, up to its first zero byte.
py::str Field(const char* bytes, size_t size) { return StoredText(bytes, strnlen(bytes, size)); }

py::tuple Color(const uint8_t rgb[3]) { return py::make_tuple(rgb[0], rgb[1], rgb[2]); }

py::object Floats(const std::vector<float>& values) {
    float* into = nullptr;
    py::object array = NewArray<float>(values.size(), &into);
    if (!values.empty()) std::memcpy(into, values.data(), values.size() * sizeof(float));
    return array;
}

py::str Text(const std::string& s) { return StoredText(s.data(), s.size()); }
py::str Text(const CString& s) { return Text(s.str()); }

// A plate document read whole, as dictionaries of its parts (the Python
// side makes records of them).
py::dict LoadPlate(const std::string& path) {
    auto doc = std::make_unique<QDX2FileManager>();
    int status = 0;
    std::string failure;
    {
        py::gil_scoped_release unlocked;
        status = LoadPlateDocument(path.c_str(), *doc, &failure);
    }
    // A file that does not open fails with the system's error number, as a
    // trace file does.
    if (status != 0) Fail(doc->GetOpenError() != 0 ? doc->GetOpenError() : status, path + ": " + failure);

    const PlateHeader& h = doc->Header();
    py::dict header;
    header["magic"] = Field(h.magic, 4);
    header["version"] = py::make_tuple(h.versionMajor, h.versionMinor);
    header["assay_type"] = Field(h.assayType, 4);
    header["run_type"] = Field(h.runType, 4);
    header["plate_code"] = Field(h.plateCode, 4);
    header["rows"] = h.plateRows;
    header["columns"] = h.plateColumns;
    header["well_count"] = doc->GetWellCount();
    header["barcode"] = Field(h.barcode, std::min<size_t>(h.barcodeLength, sizeof h.barcode));
    header["instrument_type"] = Field(h.instrumentType, 4);
    header["acquisition_status"] = Field(h.acquisitionStatus, 4);
    header["thermocycle_offset"] = h.thermocycleOffset;
    header["acquisition_data_offset"] = h.acquisitionDataOffset;
    header["assay_kind"] = doc->GetAssayKind();

    const PlateSetupItem* setup = nullptr;
    const RequiredDyesList* dyes = nullptr;
    const CalibrationList* calibration = nullptr;
    for (POSITION pos = doc->Items().GetHeadPosition(); pos;) {
        const auto* item = static_cast<const PlateItem*>(doc->Items().GetNext(pos));
        if (!setup && item->IsPlateSetup()) setup = static_cast<const PlateSetupItem*>(item);
        if (!dyes && item->IsRequiredDyes()) dyes = static_cast<const RequiredDyesList*>(item);
        if (!calibration && item->IsCalibrationList()) calibration = static_cast<const CalibrationList*>(item);
    }

    py::list wells;
    if (setup) {
        for (const WellRecord& w : setup->GetWells()) {
            py::list tasks;
            for (const DetectorTaskRecord& t : w.tasks) {
                py::dict task;
                task["detector"] = Text(t.detector);
                task["task"] = Text(t.task);
                task["quantity"] = t.quantity;
                task["use"] = t.use != 0;
                tasks.append(task);
            }
            py::dict well;
            well["row"] = w.row;
            well["column"] = w.column;
            well["in_use"] = w.inUse != 0;
            well["name"] = Text(w.name);
            well["description"] = Text(w.description);
            well["tasks"] = tasks;
            wells.append(well);
        }
    }

    py::list detectors;
    std::vector<DetectorRecord> detectorRecords;
    doc->GetDetectors(&detectorRecords);
    for (const DetectorRecord& d : detectorRecords) {
        py::dict r;
        r["name"] = Text(d.name);
        r["reporter"] = Text(d.reporter);
        r["quencher"] = Text(d.quencher);
        r["description"] = Text(d.description);
        r["comment"] = Text(d.comment);
        r["owner"] = Text(d.owner);
        r["locus"] = Text(d.locus);
        r["color"] = Color(d.color);
        r["created"] = d.created;
        r["modified"] = d.modified;
        r["start_baseline"] = d.startBaseline;
        r["end_baseline"] = d.endBaseline;
        r["threshold"] = d.threshold;
        r["auto_ct_quality"] = d.autoCtQuality;
        r["auto_baseline"] = d.autoBaseline;
        r["auto_threshold"] = d.autoThreshold;
        detectors.append(r);
    }

    py::list markers;
    std::vector<MarkerRecord> markerRecords;
    doc->GetMarkers(&markerRecords);
    for (const MarkerRecord& m : markerRecords) {
        py::dict r;
        r["name"] = Text(m.name);
        r["allele_x"] = Text(m.alleleX);
        r["allele_y"] = Text(m.alleleY);
        r["description"] = Text(m.description);
        r["comment"] = Text(m.comment);
        r["color"] = Color(m.color);
        r["created"] = m.created;
        r["modified"] = m.modified;
        r["owner"] = Text(m.owner);
        r["cv"] = m.cv;
        r["auto_ct"] = m.autoCt != 0;
        r["cluster"] = m.cluster != 0;
        markers.append(r);
    }

    py::object requiredDyes = py::none();
    if (dyes) {
        py::list names;
        for (const CString& name : dyes->GetDyes()) names.append(Text(name));
        requiredDyes = names;
    }

    py::object background = py::none();
    BackgroundCalibrationRecord record;
    if (calibration && calibration->GetBackgroundCalibration(record)) {
        py::list calibrated;
        for (size_t i = 0; i < record.wells.size(); ++i) {
            const WellBackgroundRecord& w = record.wells[i];
            py::dict well;
            well["index"] = i;
            well["position"] = py::make_tuple(w.position[0], w.position[1]);
            well["constant"] = w.constant;
            well["label"] = Text(w.label);
            well["spectra"] = Floats(w.spectra);
            calibrated.append(well);
        }
        py::dict r;
        r["code"] = Field(record.code, 4);
        r["version"] = record.version;
        r["channel_count"] = record.channelCount;
        r["exposure_time"] = record.exposureTime;
        r["wells"] = calibrated;
        background = r;
    }

    py::dict result;
    result["path"] = FsText(path);
    result["header"] = header;
    result["wells"] = wells;
    result["detectors"] = detectors;
    result["markers"] = markers;
    result["required_dyes"] = requiredDyes;
    result["background"] = background;
    result["item_count"] = doc->GetItemCount();
    return result;
}

py::bytes Compress(py::array_t<int16_t, py::array::c_style | py::array::forcecast> samples) {
    if (samples.ndim() != 1) throw py::value_error("compress_short_array takes a one-dimensional array");
    const py::ssize_t count = samples.size();
    if (count > 32767) Fail(-11, "compress_short_array: at most 32767 samples (" + std::to_string(count) + ")");
    // Magic, length and first sample, then at most 3 bytes a step.
    std::string out(static_cast<size_t>(8 + 3 * count), '\0');
    int32_t size = static_cast<int32_t>(out.size());
    int16_t status =
        CompressShortArray(samples.data(), static_cast<int32_t>(count), reinterpret_cast<uint8_t*>(out.data()), &size);
    if (status != 0) Fail(status, "compress_short_array: the stream would exceed 65535 bytes");
    out.resize(static_cast<size_t>(size));
    return py::bytes(out);
}

py::array_t<float> PseudoInverse(py::array_t<float, py::array::c_style | py::array::forcecast> matrix) {
    if (matrix.ndim() != 2) throw py::value_error("pseudo_inverse takes a two-dimensional array");
    const long rows = static_cast<long>(matrix.shape(0)), cols = static_cast<long>(matrix.shape(1));
    if (rows == 0 || cols == 0) throw py::value_error("pseudo_inverse takes a matrix with at least one element");
    CMatrix m(rows, cols);
    auto in = matrix.unchecked<2>();
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < cols; ++c) m[r + 1][c + 1] = in(r, c);
    std::unique_ptr<CMatrix> inverse;
    {
        py::gil_scoped_release unlocked;
        inverse.reset(m.PseudoInverse());
    }
    py::array_t<float> result({inverse->GetNumRows(), inverse->GetNumCols()});
    auto out = result.mutable_unchecked<2>();
    for (long r = 0; r < inverse->GetNumRows(); ++r)
        for (long c = 0; c < inverse->GetNumCols(); ++c) out(r, c) = (*inverse)[r + 1][c + 1];
    return result;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "Trace files and plate documents, read by the library's own readers.";
    if (_import_array() < 0) throw py::error_already_set();

    // Failures reach Python as the package's Error (code and message); it
    // is looked up when raised, since the package defines it.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const LibraryError& e) {
            py::object error = py::module_::import("dorovodoz").attr("Error");
            PyErr_SetObject(error.ptr(), error(FsText(e.message), e.code).ptr());
        }
    });

    py::class_<TraceFile>(m, "TraceFile")
        .def(py::init<std::string>(), py::arg("path"))
        .def("close", &TraceFile::Close)
        .def_property_readonly("closed", &TraceFile::Closed)
        .def_property_readonly("path", &TraceFile::Path)
        .def("_entries", &TraceFile::Entries)
        .def("_items", &TraceFile::Items)
        .def("channel_numbers", &TraceFile::ChannelNumbers, py::arg("raw") = py::none())
        .def("channels", &TraceFile::ChannelArray, py::arg("raw") = py::none());
    g_traceFileType = py::detail::get_type_info(typeid(TraceFile));
    {
        auto* type = reinterpret_cast<PyTypeObject*>(m.attr("TraceFile").ptr());
        py::object get = py::reinterpret_steal<py::object>(PyDescr_NewMethod(type, &g_getMethod));
        if (!get) throw py::error_already_set();
        m.attr("TraceFile").attr("get") = get;
    }

    m.def("_dump", &Dump, py::arg("path"), py::kw_only(), py::arg("text"), py::arg("xml"), py::arg("verbose"),
          py::arg("header"), py::arg("out_dir"), py::arg("console"));
    m.def("_convert", &Convert, py::arg("paths"), py::kw_only(), py::arg("text"), py::arg("xml"), py::arg("verbose"),
          py::arg("header"), py::arg("chars"), py::arg("report"), py::arg("features"), py::arg("picture"),
          py::arg("fastq"), py::arg("fasta"), py::arg("trim"), py::arg("scf"), py::arg("tsv"), py::arg("json"),
          py::arg("summary"), py::arg("tags"), py::arg("out_dir"), py::arg("html"), py::arg("silent"), py::arg("jobs"),
          py::arg("timeout"), py::arg("sizing") = py::none(), py::arg("qpcr") = py::none());
    m.def("_plate_amplification", &PlateAmplificationOf, py::arg("path"));
    m.def("_analyse_qpcr", &AnalyseQpcrOf, py::arg("path"), py::kw_only(), py::arg("baseline"), py::arg("start"),
          py::arg("end"), py::arg("threshold"), py::arg("value"));
    m.def("_analyse_melt", &AnalyseMeltOf, py::arg("path"));
    m.def("_genotypes", &GenotypesOf, py::arg("path"), py::kw_only(), py::arg("min_confidence"));
    m.def("_relative_quantities", &RelativeQuantitiesOf, py::arg("path"), py::kw_only(), py::arg("baseline"),
          py::arg("start"), py::arg("end"), py::arg("threshold"), py::arg("value"), py::arg("references"),
          py::arg("calibrator"), py::arg("efficiency"));
    py::class_<Sizing>(m, "_Sizing")
        .def_property_readonly("ok", [](const Sizing& s) { return s.Result().ok; })
        .def_property_readonly("failure", [](const Sizing& s) { return s.Result().failure; })
        .def_property_readonly("standard",
                               [](const Sizing& s) {
                                   const std::string& name = s.Result().standardName;
                                   return StoredText(name.data(), name.size());
                               })
        .def_property_readonly("standard_dye", [](const Sizing& s) { return s.Result().standardDye; })
        .def_property_readonly("method", [](const Sizing& s) { return SizingMethodName(s.Result().method); })
        .def_property_readonly("fragments", [](const Sizing& s) { return s.Result().fragments; })
        .def_property_readonly("matched", [](const Sizing& s) { return s.Result().matched; })
        .def_property_readonly("quality", [](const Sizing& s) { return s.Result().quality; })
        .def("_peak_columns", &Sizing::PeakColumns)
        .def("_matches", &Sizing::Matches)
        .def("bp", &Sizing::Bp, py::arg("scans"));
    m.def("_to_rdml", &ToRdml, py::arg("path"), py::arg("out"));
    m.def("_make_plate", &MakePlateFromRows, py::arg("columns"), py::arg("rows"), py::arg("path"), py::arg("plate"),
          py::arg("overwrite"));
    m.def("_size", &Size, py::arg("path"), py::kw_only(), py::arg("standard"), py::arg("standard_dye"),
          py::arg("method"), py::arg("min_height") = py::none(), py::arg("min_fraction") = py::none(),
          py::arg("min_quality") = py::none());
    m.def("_load_plate", &LoadPlate, py::arg("path"));
    m.def("compress_short_array", &Compress, py::arg("samples"));
    m.def("pseudo_inverse", &PseudoInverse, py::arg("matrix"));
    // The instrument software's error values (CXErr), a space of their own.
    m.def(
        "_cxerr_name", [](long id) { return CXErr::GetErrNameFromID(id).str(); }, py::arg("id"));
    // The library's status codes and the system's error numbers: the codes
    // Error carries.
    auto inRange = [](long long status) { return status >= INT32_MIN && status <= INT32_MAX; };
    m.def(
        "status_name",
        [inRange](long long status) {
            return std::string(inRange(status) ? DzStatusName(static_cast<int>(status)) : "UNKNOWN");
        },
        py::arg("code"));
    m.def(
        "status_text",
        [inRange](long long status) {
            return std::string(inRange(status) ? DzStatusText(static_cast<int>(status)) : "unknown status");
        },
        py::arg("status"));
}
