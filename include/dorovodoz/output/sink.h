// Destinations of the writer's output: the console, files and memory.
// A writer sends its text form to a console sink and a text sink and its
// XML form to an XML sink; by default those are standard output and the
// two files Init creates, and a client may give it others (a memory sink
// to dump into a string, say) before Init.
#ifndef DOROVODOZ_OUTPUT_SINK_H
#define DOROVODOZ_OUTPUT_SINK_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "dorovodoz/export.h"

class DOROVODOZ_API COutputSink {
public:
    COutputSink() = default;
    COutputSink(const COutputSink&) = delete;
    COutputSink& operator=(const COutputSink&) = delete;
    virtual ~COutputSink();

    // Appends n bytes. A failure is kept (see Error) and later writes are
    // still attempted or dropped as the sink sees fit; it never throws.
    virtual void Write(const char* data, size_t n) = 0;
    // Hands what the sink buffers to its destination. 0, or the first
    // error met so far (an errno value).
    virtual int Flush();
    // Ends the output: flushes and releases the destination. Writes after
    // Close are dropped. 0, or the first error met.
    virtual int Close();
    // Ends the output without keeping it (a file sink removes what it
    // wrote); other sinks keep what they received.
    virtual void Discard();
    // The first error met, 0 when none.
    int Error() const { return m_error; }

protected:
    // Keeps the first error only.
    void SetError(int error);

private:
    int m_error = 0;
};

// Standard output, through the process's console handler (see console.h),
// so that what a client installs there receives the writer's console
// output too.
class DOROVODOZ_API CConsoleSink : public COutputSink {
public:
    void Write(const char* data, size_t n) override;
    int Flush() override;
};

// A file that appears whole or not at all: it is written under a name of
// its own in the same folder and moved into place (replacing a file of that
// name) when it is closed after every write succeeded. A failed write or
// Discard removes it, and a file of the final name is left as it was.
class DOROVODOZ_API CFileSink : public COutputSink {
public:
    explicit CFileSink(const std::string& path);
    ~CFileSink() override;  // closes

    // False when the file could not be created (Error() tells why).
    bool IsOpen() const { return m_file != nullptr; }
    const std::string& Path() const { return m_path; }

    void Write(const char* data, size_t n) override;
    int Flush() override;
    int Close() override;
    void Discard() override;

private:
    std::string m_path;
    std::string m_partPath;  // where the file is written until it is whole
    FILE* m_file = nullptr;
    std::string m_pending;
};

// Everything written, kept in a string.
class DOROVODOZ_API CMemorySink : public COutputSink {
public:
    void Write(const char* data, size_t n) override { m_text.append(data, n); }
    const std::string& Text() const { return m_text; }
    // Hands out what was written and empties the sink.
    std::string Take();

private:
    std::string m_text;
};

#endif
