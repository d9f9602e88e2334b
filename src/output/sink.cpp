// The writer's destinations.
#include "dorovodoz/output/sink.h"

#include <cerrno>

#include "dorovodoz/output/console.h"
#include "platform/fs.h"

COutputSink::~COutputSink() = default;

int COutputSink::Flush() { return m_error; }

int COutputSink::Close() { return Flush(); }

void COutputSink::Discard() { Close(); }

// Keeps only the first nonzero error, so Error() names the first failure and later or zero codes
// change nothing.
void COutputSink::SetError(int error) {
    if (m_error == 0 && error != 0) m_error = error;
}

void CConsoleSink::Write(const char* data, size_t n) { SetError(DzWriteConsole(data, n)); }

int CConsoleSink::Flush() {
    if (std::fflush(stdout) != 0) SetError(errno != 0 ? errno : EIO);
    return Error();
}

namespace {
constexpr size_t kFileBuffer = 1 << 16;
}

// Output goes to a separate file created beside path (m_partPath), and path itself is reached only
// by the rename in Close.
CFileSink::CFileSink(const std::string& path) : m_path(path) {
    int error = 0;
    m_file = dz::platform::CreateFileBeside(path, &m_partPath, &error);
    if (!m_file) {
        SetError(error != 0 ? error : EIO);
        return;
    }
    // The sink buffers by itself; the stream passes writes straight on.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
}

CFileSink::~CFileSink() { Close(); }

void CFileSink::Write(const char* data, size_t n) {
    if (!m_file || n == 0 || Error() != 0) return;
    // Once an error is kept, writes are dropped. A block of 64 KiB or more skips the copy only
    // when nothing is pending, which keeps the byte order. Smaller blocks gather until m_pending
    // reaches 64 KiB.
    if (m_pending.empty() && n >= kFileBuffer) {
        if (std::fwrite(data, 1, n, m_file) != n) SetError(errno != 0 ? errno : EIO);
        return;
    }
    m_pending.append(data, n);
    if (m_pending.size() >= kFileBuffer) Flush();
}

int CFileSink::Flush() {
    if (m_file && !m_pending.empty()) {
        if (Error() == 0 && std::fwrite(m_pending.data(), 1, m_pending.size(), m_file) != m_pending.size())
            SetError(errno != 0 ? errno : EIO);
        m_pending.clear();
    }
    return Error();
}

// The order is flush, then fclose, then a rename that happens only if no error was kept; after any
// error the temporary file is removed. A second call returns the kept error, since m_file is then
// null.
int CFileSink::Close() {
    if (!m_file) return Error();
    Flush();
    if (std::fclose(m_file) != 0) SetError(errno != 0 ? errno : EIO);
    m_file = nullptr;
    if (Error() == 0) SetError(dz::platform::RenameReplacing(m_partPath.c_str(), m_path.c_str()));
    if (Error() != 0) dz::platform::RemoveFile(m_partPath.c_str());
    return Error();
}

// Removes the temporary file without renaming it and keeps no error, so the destructor's Close
// then returns at once.
void CFileSink::Discard() {
    if (!m_file) return;
    m_pending.clear();
    std::fclose(m_file);
    m_file = nullptr;
    dz::platform::RemoveFile(m_partPath.c_str());
}

// The swap leaves m_text empty, so a later Take returns only what was written after this one.
std::string CMemorySink::Take() {
    std::string text;
    text.swap(m_text);
    return text;
}
