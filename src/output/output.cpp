#include "dorovodoz/output/output.h"

#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>

#include "dorovodoz/output/console.h"
#include "output/xml_text.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "tag_descriptions.h"

namespace {

constexpr size_t kFormatBuffer = 4096;
constexpr const char* kRootElement = "RX_Root";

// Formats into buf (cut to 4095 characters). The value ends at its first NUL
// byte, so "%c" of a zero byte yields nothing. The plain integer formats the
// dumps use for every sample take a faster path than vsnprintf.
size_t FormatV(char* buf, const char* fmt, va_list args, bool* digitsOnly = nullptr) {
    if (digitsOnly) *digitsOnly = false;
    if (fmt[0] == '%' && (fmt[1] == 'd' || fmt[1] == 'u') && fmt[2] == '\0') {
        if (digitsOnly) *digitsOnly = true;
        std::to_chars_result r;
        if (fmt[1] == 'd')
            r = std::to_chars(buf, buf + kFormatBuffer - 1, va_arg(args, int));
        else
            r = std::to_chars(buf, buf + kFormatBuffer - 1, va_arg(args, unsigned));
        *r.ptr = '\0';
        return static_cast<size_t>(r.ptr - buf);
    }
    if (fmt[0] == '%' && fmt[1] == 's' && fmt[2] == '\0') {
        // A text handed over as it is: cut at its end or at 4095 characters.
        const char* text = va_arg(args, const char*);
        if (!text) text = "(null)";
        size_t n = strnlen(text, kFormatBuffer - 1);
        std::memcpy(buf, text, n);
        buf[n] = '\0';
        return n;
    }
    int n = std::vsnprintf(buf, kFormatBuffer, fmt, args);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    return std::strlen(buf);
}

// The text after the last '/' or '\\', or after a leading drive letter and colon.
const char* FileNameOf(const char* path) {
    const char* name = path;
    if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') name = path + 2;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

std::string CtimeText(time_t t) {
    char buf[64];
    if (!ctime_r(&t, buf)) return std::string();
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// The current time, or the one the environment fixes for reproducible outputs.
time_t Now() {
    time_t fixed;
    if (dz::platform::SourceDateEpoch(&fixed)) return fixed;
    return std::time(nullptr);
}

// One output the writer formats into: a sink behind a buffer, since a dump
// writes a few bytes per value and a copy into the buffer costs far less
// than a call into the sink each. The sink receives whole buffers of
// kCapacity bytes (the last one excepted), so a file sink passes them on
// without buffering them again.
class Channel {
public:
    static constexpr size_t kCapacity = 1 << 16;

    explicit operator bool() const { return m_sink != nullptr; }

    // name: how messages call the output (its file, or what it is).
    void Attach(std::shared_ptr<COutputSink> sink, std::string name) {
        m_sink = std::move(sink);
        m_name = std::move(name);
        if (!m_buffer) m_buffer = std::make_unique<char[]>(kCapacity);
        m_used = 0;
    }
    const std::string& Name() const { return m_name; }
    void Put(const char* s, size_t n) {
        if (n <= kCapacity - m_used) {
            std::memcpy(m_buffer.get() + m_used, s, n);
            m_used += n;
            return;
        }
        PutBeyond(s, n);
    }
    void Put(const std::string& s) { Put(s.data(), s.size()); }
    // A stream whose writes join this output in order, made on first use.
    FILE* Stream() {
        if (!m_sink) return nullptr;
        if (!m_stream) m_stream = dz::platform::OpenWriteStream(&Channel::Take, this);
        return m_stream;
    }
    // The first error the output met so far.
    int Error() const { return m_sink ? m_sink->Error() : 0; }
    // Ends the output, keeping it or not. 0, or the first error it met.
    int Close(bool keep) {
        if (m_stream) std::fclose(m_stream);
        m_stream = nullptr;
        if (!m_sink) return 0;
        int error = 0;
        if (keep) {
            Flush();
            error = m_sink->Close();
        } else {
            m_used = 0;
            m_sink->Discard();
        }
        m_sink.reset();
        return error;
    }

private:
    static size_t Take(void* channel, const char* data, size_t n) {
        static_cast<Channel*>(channel)->Put(data, n);
        return n;
    }
    // Fills the buffer up, hands it on, and keeps what remains (or hands
    // on at once what is as large as a buffer).
    void PutBeyond(const char* s, size_t n) {
        if (!m_sink) return;
        const size_t room = kCapacity - m_used;
        std::memcpy(m_buffer.get() + m_used, s, room);
        m_used = kCapacity;
        Flush();
        s += room;
        n -= room;
        if (n >= kCapacity) {
            m_sink->Write(s, n);
            return;
        }
        std::memcpy(m_buffer.get(), s, n);
        m_used = n;
    }
    void Flush() {
        if (m_sink && m_used > 0) m_sink->Write(m_buffer.get(), m_used);
        m_used = 0;
    }

    std::shared_ptr<COutputSink> m_sink;
    std::string m_name;
    std::unique_ptr<char[]> m_buffer;
    size_t m_used = 0;
    FILE* m_stream = nullptr;
};

}  // namespace

struct CDORovodozOutput::Destinations {
    std::shared_ptr<COutputSink> console = std::make_shared<CConsoleSink>();
    std::shared_ptr<COutputSink> textSink, xmlSink;  // given before Init
    Channel text;
    Channel xml;
    std::unique_ptr<CHashTable<CString>> table;
    bool ended = false;
    bool consoleUsed = false;
    // The first failure of an output: its error number and what failed.
    int error = 0;
    std::string failure;

    void Fail(int e, const std::string& what) {
        if (error != 0 || e == 0) return;
        error = e;
        failure = what;
    }
    // The outputs' state as it is now.
    void Check() {
        Fail(text.Error(), "cannot write " + text.Name());
        Fail(xml.Error(), "cannot write " + xml.Name());
        if (consoleUsed) Fail(console->Error(), "cannot write standard output");
    }
    void End(bool keep) {
        if (ended) return;
        ended = true;
        if (keep && xml) xml.Put(std::string("</") + kRootElement + ">\n");
        if (keep && consoleUsed) console->Flush();
        Check();
        // Each output is kept unless it failed itself (a file that met an
        // error removes what it wrote).
        std::string textName = text.Name(), xmlName = xml.Name();
        Fail(text.Close(keep), "cannot write " + textName);
        Fail(xml.Close(keep), "cannot write " + xmlName);
    }
    // Opens an output: the sink given for it, else the file. On failure the
    // channel stays closed and the reason is kept.
    void Open(Channel& channel, std::shared_ptr<COutputSink> given, const std::string& path, const char* what) {
        if (given) {
            channel.Attach(std::move(given), what);
            return;
        }
        auto file = std::make_shared<CFileSink>(path);
        if (file->IsOpen())
            channel.Attach(std::move(file), path);
        else
            Fail(file->Error(), "cannot create " + path);
    }
    ~Destinations() { End(true); }
};

CDORovodozOutput::CDORovodozOutput() : m_out(std::make_shared<Destinations>()) {}

CDORovodozOutput::CDORovodozOutput(const CDORovodozOutput& other) = default;
CDORovodozOutput& CDORovodozOutput::operator=(const CDORovodozOutput& other) = default;
CDORovodozOutput::~CDORovodozOutput() = default;

CHashTable<CString>& CDORovodozOutput::TagDescription() {
    if (!m_out->table) m_out->table = std::make_unique<CHashTable<CString>>(10009, TagDescriptionHash);
    return *m_out->table;
}

FILE* CDORovodozOutput::TextStream() const { return m_out->text.Stream(); }
FILE* CDORovodozOutput::XMLStream() const { return m_out->xml.Stream(); }

void CDORovodozOutput::SetConsoleSink(std::shared_ptr<COutputSink> sink) {
    m_out->console = sink ? std::move(sink) : std::make_shared<CConsoleSink>();
}
void CDORovodozOutput::SetTextSink(std::shared_ptr<COutputSink> sink) { m_out->textSink = std::move(sink); }
void CDORovodozOutput::SetXMLSink(std::shared_ptr<COutputSink> sink) { m_out->xmlSink = std::move(sink); }

bool CDORovodozOutput::TextOutputOpen() const { return static_cast<bool>(m_out->text); }
bool CDORovodozOutput::XMLOutputOpen() const { return static_cast<bool>(m_out->xml); }

int CDORovodozOutput::OutputError() const {
    m_out->Check();
    return m_out->error;
}

std::string CDORovodozOutput::OutputFailure() const {
    m_out->Check();
    return m_out->failure;
}

int CDORovodozOutput::Close() {
    m_out->End(true);
    return m_out->error;
}

void CDORovodozOutput::Discard() { m_out->End(false); }

std::string CDORovodozOutput::OutputBase(const CString& outputDirectory, const char* dataSource) {
    if (!dataSource) dataSource = "";
    if (outputDirectory.IsEmpty()) return dataSource;
    std::string base = outputDirectory.str();
    if (base.back() != '/' && base.back() != '\\') base += '/';
    return base + FileNameOf(dataSource);
}

void CDORovodozOutput::Init(int textOutput, int xmlOutput, int /*reserved*/, int verbose, int silent, int header,
                            int printChars, const CString& outputDirectory, const CString& stylesheet,
                            const char* dataSource) {
    m_dataSource = dataSource ? dataSource : "";
    m_verbose = verbose;
    m_silent = silent;
    m_header = header;
    m_printChars = printChars;

    const std::string base = OutputBase(outputDirectory, m_dataSource.c_str());

    if (textOutput && !m_out->text) m_out->Open(m_out->text, m_out->textSink, base + ".txt", "the text output");
    if (xmlOutput && !m_out->xml) {
        m_out->Open(m_out->xml, m_out->xmlSink, base + ".xml", "the XML output");
        if (m_out->xml) {
            m_out->xml.Put(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
            if (!stylesheet.IsEmpty()) {
                std::string href;
                dz::output::AppendText(href, stylesheet.c_str(), stylesheet.str().size(), true);
                for (size_t p; (p = href.find('"')) != std::string::npos;) href.replace(p, 1, "&quot;");
                m_out->xml.Put("<?xml-stylesheet type=\"text/xsl\" href=\"" + href + "\" ?>\n");
            }
            StartElement(kRootElement);
        }
    }

    time_t now = Now();
    StartElement("Properties");
    PrintElement("Creator", "%s", "Tracelet 1.0");
    PrintElement("Date_Created", "%s", CtimeText(now).c_str());
    PrintElement("Data_Source", "%s", m_dataSource.c_str());
    dz::platform::PathStatus source;
    if (dz::platform::StatPath(m_dataSource.c_str(), &source) == 0)
        PrintElement("Data_Source_Last_Modified", "%s", CtimeText(source.modified).c_str());
    EndElement("Properties");

    const char* name = FileNameOf(m_dataSource.c_str());
    if (const char* dot = std::strrchr(name, '.')) {
        std::string ext = dot;
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".qdx" || ext == ".qdt") m_isQDX = 1;
    }

    if (m_verbose) LoadTagDescription();
}

void CDORovodozOutput::LoadTagDescription() {
    m_out->table = std::make_unique<CHashTable<CString>>(10009, TagDescriptionHash);
    FillTagDescriptionTable(*m_out->table);
}

// ------------------------------------------------------------ destinations

void CDORovodozOutput::WriteText(const char* s, size_t n) {
    if (n == 0) return;
    if (!m_silent) {
        m_out->consoleUsed = true;
        m_out->console->Write(s, n);
    }
    if (m_out->text) m_out->text.Put(s, n);
}

void CDORovodozOutput::WriteXml(const char* s, size_t n) {
    if (m_out->xml && n > 0) m_out->xml.Put(s, n);
}

void CDORovodozOutput::WriteXmlData(const char* s, size_t n, bool plain) {
    if (!m_out->xml || n == 0) return;
    if (plain || dz::output::IsPlainText(s, n)) {
        m_out->xml.Put(s, n);
        return;
    }
    std::string clean;
    dz::output::AppendText(clean, s, n, true);
    m_out->xml.Put(clean);
}

// ------------------------------------------------------------------ writes

void CDORovodozOutput::PrintToAll(const char* s) {
    if (!s) return;
    size_t n = std::strlen(s);
    WriteText(s, n);
    WriteXmlData(s, n);
}

void CDORovodozOutput::PrintToTextOnly(const char* fmt, ...) {
    if (!fmt) return;
    char buf[kFormatBuffer];
    va_list args;
    va_start(args, fmt);
    size_t n = FormatV(buf, fmt, args);
    va_end(args);
    WriteText(buf, n);
}

void CDORovodozOutput::PrintToXMLOnly(const char* fmt, ...) {
    if (!fmt || !m_out->xml) return;
    char buf[kFormatBuffer];
    va_list args;
    va_start(args, fmt);
    size_t n = FormatV(buf, fmt, args);
    va_end(args);
    WriteXml(buf, n);
}

void CDORovodozOutput::StartElement(const char* name) {
    if (!name || !m_out->xml) return;
    m_out->xml.Put(std::string("<") + name + ">\n");
}

void CDORovodozOutput::EndElement(const char* name) {
    if (!name || !m_out->xml) return;
    m_out->xml.Put(std::string("</") + name + ">\n");
}

void CDORovodozOutput::Element(const char* name, const char* value, size_t n, bool plate) {
    std::string text;
    if (plate) {
        // A table cell: a tab or line break inside the value would break
        // the row, so they are escaped, and a backslash with them.
        for (size_t i = 0; i < n; ++i) {
            switch (value[i]) {
                case '\\': text += "\\\\"; break;
                case '\t': text += "\\t"; break;
                case '\n': text += "\\n"; break;
                case '\r': text += "\\r"; break;
                default: text += value[i];
            }
        }
        text += '\t';
    } else {
        text = name;
        text += ": ";
        text.append(value, n);
        text += '\n';
    }
    WriteText(text.data(), text.size());
    if (!m_out->xml) return;
    std::string cleaned(value, n);
    CheckValidXML(cleaned.data());
    std::string xml = "<";
    xml += name;
    xml += '>';
    dz::output::AppendText(xml, cleaned.data(), cleaned.size(), false);
    xml += "</";
    xml += name;
    xml += ">\n";
    WriteXml(xml.data(), xml.size());
}

void CDORovodozOutput::PrintElement(const char* name, const char* fmt, ...) {
    if (!fmt || !name) return;
    char buf[kFormatBuffer];
    va_list args;
    va_start(args, fmt);
    size_t n = FormatV(buf, fmt, args);
    va_end(args);
    Element(name, buf, n, false);
}

void CDORovodozOutput::PrintPlate(const char* name, const char* fmt, ...) {
    if (!fmt || !name) return;
    char buf[kFormatBuffer];
    va_list args;
    va_start(args, fmt);
    size_t n = FormatV(buf, fmt, args);
    va_end(args);
    Element(name, buf, n, true);
}

// One tag value, a space first when index is greater than 0, to the text
// form, the XML form or both.
void CDORovodozOutput::TagData(int index, const char* fmt, va_list args, bool toText, bool toXml) {
    if (!fmt || (!toText && !m_out->xml)) return;
    if (fmt[0] == '%' && (fmt[1] == 'd' || fmt[1] == 'u' || fmt[1] == 'c') && fmt[2] == '\0') {
        // The formats of the dump's per-value calls, without the general
        // formatting and its large buffer.
        char buf[16];
        buf[0] = ' ';
        char* end = buf + 1;
        if (fmt[1] == 'd') {
            end = std::to_chars(end, buf + sizeof buf, va_arg(args, int)).ptr;
        } else if (fmt[1] == 'u') {
            end = std::to_chars(end, buf + sizeof buf, va_arg(args, unsigned)).ptr;
        } else if (char c = static_cast<char>(va_arg(args, int)); c != '\0') {
            *end++ = c;  // a zero byte yields nothing, as in the general path
        }
        const char* value = index > 0 ? buf : buf + 1;
        const size_t n = static_cast<size_t>(end - value);
        if (toText) WriteText(value, n);
        if (toXml) WriteXmlData(value, n, fmt[1] != 'c');
        return;
    }
    char buf[kFormatBuffer + 1];
    buf[0] = ' ';
    char* value = index > 0 ? buf + 1 : buf;
    bool plain;
    size_t n = FormatV(value, fmt, args, &plain) + (index > 0 ? 1 : 0);
    if (toText) WriteText(buf, n);
    if (toXml) WriteXmlData(buf, n, plain);
}

namespace {

// Element i of an array in host order, as the dump prints it.
template <typename T>
int32_t ValueAt(const unsigned char* data, size_t i) {
    T v;
    std::memcpy(&v, data + i * sizeof(T), sizeof(T));
    return static_cast<int32_t>(v);
}

// The count values of data in decimal, separated by single spaces, handed
// to emit a block of some thousand bytes at a time.
template <typename T, typename Emit>
void FormatValues(const unsigned char* data, size_t count, Emit emit) {
    constexpr size_t kBlock = 8192;
    constexpr size_t kValueMax = 12;  // a space, a sign and ten digits
    char block[kBlock + kValueMax];
    char* at = block;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) *at++ = ' ';
        at = std::to_chars(at, block + sizeof block, ValueAt<T>(data, i)).ptr;
        if (at >= block + kBlock) {
            emit(block, static_cast<size_t>(at - block));
            at = block;
        }
    }
    if (at > block) emit(block, static_cast<size_t>(at - block));
}

}  // namespace

// Each destination receives the values a block at a time: one write to the
// console for thousands of values, where values written one by one cost a
// call into the console each.
void CDORovodozOutput::PrintTagValues(int16_t elementType, const void* data, size_t count) {
    const bool toText = !m_silent || m_out->text;
    if (!data || count == 0 || (!toText && !m_out->xml)) return;
    const auto* in = static_cast<const unsigned char*>(data);
    // Digits, signs and spaces: nothing to escape for XML.
    auto emit = [&](const char* s, size_t n) {
        if (toText) WriteText(s, n);
        WriteXml(s, n);
    };
    switch (elementType) {
        case TD_TYPE_BYTE:
        case TD_TYPE_CHAR:
        case TD_TYPE_USER: FormatValues<uint8_t>(in, count, emit); break;
        case TD_TYPE_WORD: FormatValues<uint16_t>(in, count, emit); break;
        case TD_TYPE_SHORT: FormatValues<int16_t>(in, count, emit); break;
        case TD_TYPE_LONG: FormatValues<int32_t>(in, count, emit); break;
        default: break;
    }
}

void CDORovodozOutput::PrintTagData(int index, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    TagData(index, fmt, args, true, true);
    va_end(args);
}

void CDORovodozOutput::PrintTextTagData(int index, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    TagData(index, fmt, args, true, false);
    va_end(args);
}

void CDORovodozOutput::PrintXMLTagData(int index, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    TagData(index, fmt, args, false, true);
    va_end(args);
}

CString CDORovodozOutput::Description(const char* name, int number) {
    if (!m_out->table) return CString("n/a");
    char key[64];
    std::snprintf(key, sizeof key, "%s-%d", name, number);
    const CString* d = m_out->table->Find(key);
    if (!d) d = m_out->table->Find(name);
    return d ? *d : CString("n/a");
}

void CDORovodozOutput::PrintTagName(char* name, int number) {
    if (!name) return;
    CString description;
    if (m_verbose) description = Description(name, number);
    std::string text = name;
    text += '\t';
    text += std::to_string(number);
    text += '\t';
    if (m_verbose) {
        text += '"';
        text += description.str();
        text += "\"\t";
    }
    WriteText(text.data(), text.size());
    if (!m_out->xml) return;
    std::string xml = "<Name>";
    dz::output::AppendText(xml, name, std::strlen(name), true);
    xml += "</Name>\n<ID>";
    xml += std::to_string(number);
    xml += "</ID>\n";
    if (m_verbose) {
        xml += "<Description>";
        dz::output::AppendText(xml, description.c_str(), description.str().size(), true);
        xml += "</Description>\n";
    }
    WriteXml(xml.data(), xml.size());
}

namespace {

std::string TypeText(const char* typeName, const TDDirEntry* e) {
    char buf[kFormatBuffer];
    std::snprintf(buf, sizeof buf, "%s\t%ld\t%ld\t", typeName, static_cast<long>(e->numElements),
                  static_cast<long>(e->dataSize));
    return buf;
}

std::string TypeXml(const char* typeName, const TDDirEntry* e) {
    std::string xml = "<Type>";
    dz::output::AppendText(xml, typeName, std::strlen(typeName), true);
    xml += "</Type>\n<Elements>";
    xml += std::to_string(e->numElements);
    xml += "</Elements>\n<Size>";
    xml += std::to_string(e->dataSize);
    xml += "</Size>\n<Value>";
    return xml;
}

}  // namespace

void CDORovodozOutput::PrintTagType(char* typeName, TDDirEntry* entry, int elementSize) {
    PrintTextTagType(typeName, entry, elementSize);
    PrintXMLTagType(typeName, entry, elementSize);
}

void CDORovodozOutput::PrintTextTagType(char* typeName, TDDirEntry* entry, int /*elementSize*/) {
    if (!typeName || !entry) return;
    std::string text = TypeText(typeName, entry);
    WriteText(text.data(), text.size());
}

void CDORovodozOutput::PrintXMLTagType(char* typeName, TDDirEntry* entry, int /*elementSize*/) {
    if (!typeName || !entry || !m_out->xml) return;
    std::string xml = TypeXml(typeName, entry);
    WriteXml(xml.data(), xml.size());
}

void CDORovodozOutput::CheckValidXML(char* s) {
    if (!s) return;
    for (; *s; ++s)
        if (*s == '%' || *s == '&' || *s == '<' || *s == '>') *s = '.';
}
