#include "dorovodoz/output/output.h"

#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tag_descriptions.h"
#include "xml_text.h"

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
    int n = std::vsnprintf(buf, kFormatBuffer, fmt, args);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    return std::strlen(buf);
}

// The text after the last '/' or '\', or after a leading drive letter and colon.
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

// The current time, or SOURCE_DATE_EPOCH when set, so that dumps can be made
// reproducible for archives and tests.
time_t Now() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        long long v = std::strtoll(epoch, &end, 10);
        if (end != epoch && *end == '\0') return static_cast<time_t>(v);
    }
    return std::time(nullptr);
}

// One output file with a buffer of its own: a dump writes a few bytes per
// value, and collecting them here costs far less than a stdio call each.
class OutputFile {
public:
    static constexpr size_t kFlushAt = 1 << 16;

    ~OutputFile() { Close(); }
    bool Open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "w");
        pending_.reserve(kFlushAt + kFormatBuffer * 2);
        return file_ != nullptr;
    }
    explicit operator bool() const { return file_ != nullptr; }
    void Put(const char* s, size_t n) {
        pending_.append(s, n);
        if (pending_.size() >= kFlushAt) Flush();
    }
    void Put(const std::string& s) { Put(s.data(), s.size()); }
    // Hands out the stream for direct writes, with everything before them written.
    FILE* Stream() {
        Flush();
        return file_;
    }
    void Close() {
        if (!file_) return;
        Flush();
        std::fclose(file_);
        file_ = nullptr;
    }

private:
    void Flush() {
        if (file_ && !pending_.empty()) std::fwrite(pending_.data(), 1, pending_.size(), file_);
        pending_.clear();
    }
    FILE* file_ = nullptr;
    std::string pending_;
};

}  // namespace

struct CDORovodozOutput::Streams {
    OutputFile text;
    OutputFile xml;
    std::unique_ptr<CHashTable<CString>> table;

    ~Streams() {
        text.Close();
        if (xml) {
            xml.Put(std::string("</") + kRootElement + ">\n");
            xml.Close();
        }
    }
};

CDORovodozOutput::CDORovodozOutput() : streams_(std::make_shared<Streams>()) { dataSource_[0] = '\0'; }

CDORovodozOutput::CDORovodozOutput(const CDORovodozOutput& other) = default;
CDORovodozOutput& CDORovodozOutput::operator=(const CDORovodozOutput& other) = default;
CDORovodozOutput::~CDORovodozOutput() = default;

CHashTable<CString>& CDORovodozOutput::TagDescription() {
    if (!streams_->table) streams_->table = std::make_unique<CHashTable<CString>>(10009, TagDescriptionHash);
    return *streams_->table;
}

FILE* CDORovodozOutput::TextStream() const { return streams_->text.Stream(); }
FILE* CDORovodozOutput::XMLStream() const { return streams_->xml.Stream(); }

void CDORovodozOutput::Init(int textOutput, int xmlOutput, int /*reserved*/, int verbose, int silent, int header,
                            int printChars, const CString& outputDirectory, const CString& stylesheet,
                            const char* dataSource) {
    std::snprintf(dataSource_, sizeof dataSource_, "%s", dataSource ? dataSource : "");
    verbose_ = verbose;
    silent_ = silent;
    header_ = header;
    printChars_ = printChars;

    std::string base;
    if (!outputDirectory.IsEmpty()) {
        base = outputDirectory.str();
        if (base.back() != '/' && base.back() != '\\') base += '/';
        base += FileNameOf(dataSource_);
    } else {
        base = dataSource_;
    }

    if (textOutput && !streams_->text) streams_->text.Open(base + ".txt");
    if (xmlOutput && !streams_->xml) {
        if (streams_->xml.Open(base + ".xml")) {
            streams_->xml.Put(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
            if (!stylesheet.IsEmpty()) {
                std::string href;
                dz::xml::AppendText(href, stylesheet.c_str(), stylesheet.str().size(), true);
                for (size_t p; (p = href.find('"')) != std::string::npos;) href.replace(p, 1, "&quot;");
                streams_->xml.Put("<?xml-stylesheet type=\"text/xsl\" href=\"" + href + "\" ?>\n");
            }
            StartElement(kRootElement);
        }
    }

    time_t now = Now();
    StartElement("Properties");
    PrintElement("Creator", "%s", "Tracelet 1.0");
    PrintElement("Date_Created", "%s", CtimeText(now).c_str());
    PrintElement("Data_Source", "%s", dataSource_);
    int fd = open(dataSource_, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) == 0) PrintElement("Data_Source_Last_Modified", "%s", CtimeText(st.st_mtime).c_str());
        close(fd);
    }
    EndElement("Properties");

    const char* name = FileNameOf(dataSource_);
    if (const char* dot = std::strrchr(name, '.')) {
        std::string ext = dot;
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".qdx" || ext == ".qdt") isQDX_ = 1;
    }

    if (verbose_) LoadTagDescription();
}

void CDORovodozOutput::LoadTagDescription() {
    streams_->table = std::make_unique<CHashTable<CString>>(10009, TagDescriptionHash);
    FillTagDescriptionTable(*streams_->table);
}

// ------------------------------------------------------------ destinations

void CDORovodozOutput::WriteText(const char* s, size_t n) {
    if (n == 0) return;
    if (!silent_) std::fwrite(s, 1, n, stdout);
    if (streams_->text) streams_->text.Put(s, n);
}

void CDORovodozOutput::WriteXml(const char* s, size_t n) {
    if (streams_->xml && n > 0) streams_->xml.Put(s, n);
}

void CDORovodozOutput::WriteXmlData(const char* s, size_t n, bool plain) {
    if (!streams_->xml || n == 0) return;
    if (plain || dz::xml::IsPlainText(s, n)) {
        streams_->xml.Put(s, n);
        return;
    }
    std::string clean;
    dz::xml::AppendText(clean, s, n, true);
    streams_->xml.Put(clean);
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
    if (!fmt || !streams_->xml) return;
    char buf[kFormatBuffer];
    va_list args;
    va_start(args, fmt);
    size_t n = FormatV(buf, fmt, args);
    va_end(args);
    WriteXml(buf, n);
}

void CDORovodozOutput::StartElement(const char* name) {
    if (!name || !streams_->xml) return;
    streams_->xml.Put(std::string("<") + name + ">\n");
}

void CDORovodozOutput::EndElement(const char* name) {
    if (!name || !streams_->xml) return;
    streams_->xml.Put(std::string("</") + name + ">\n");
}

void CDORovodozOutput::Element(const char* name, const char* value, size_t n, bool plate) {
    std::string text;
    if (plate) {
        text.assign(value, n);
        text += '\t';
    } else {
        text = name;
        text += ": ";
        text.append(value, n);
        text += '\n';
    }
    WriteText(text.data(), text.size());
    if (!streams_->xml) return;
    std::string cleaned(value, n);
    CheckValidXML(cleaned.data());
    std::string xml = "<";
    xml += name;
    xml += '>';
    dz::xml::AppendText(xml, cleaned.data(), cleaned.size(), false);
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
    if (!fmt || (!toText && !streams_->xml)) return;
    char buf[kFormatBuffer + 1];
    buf[0] = ' ';
    char* value = index > 0 ? buf + 1 : buf;
    bool plain;
    size_t n = FormatV(value, fmt, args, &plain) + (index > 0 ? 1 : 0);
    if (toText) WriteText(buf, n);
    if (toXml) WriteXmlData(buf, n, plain);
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
    if (!streams_->table) return CString("n/a");
    char key[64];
    std::snprintf(key, sizeof key, "%s-%d", name, number);
    const CString* d = streams_->table->Find(key);
    if (!d) d = streams_->table->Find(name);
    return d ? *d : CString("n/a");
}

void CDORovodozOutput::PrintTagName(char* name, int number) {
    if (!name) return;
    CString description;
    if (verbose_) description = Description(name, number);
    std::string text = name;
    text += '\t';
    text += std::to_string(number);
    text += '\t';
    if (verbose_) {
        text += '"';
        text += description.str();
        text += "\"\t";
    }
    WriteText(text.data(), text.size());
    if (!streams_->xml) return;
    std::string xml = "<Name>";
    dz::xml::AppendText(xml, name, std::strlen(name), true);
    xml += "</Name>\n<ID>";
    xml += std::to_string(number);
    xml += "</ID>\n";
    if (verbose_) {
        xml += "<Description>";
        dz::xml::AppendText(xml, description.c_str(), description.str().size(), true);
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
    dz::xml::AppendText(xml, typeName, std::strlen(typeName), true);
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
    if (!typeName || !entry || !streams_->xml) return;
    std::string xml = TypeXml(typeName, entry);
    WriteXml(xml.data(), xml.size());
}

void CDORovodozOutput::CheckValidXML(char* s) {
    if (!s) return;
    for (; *s; ++s)
        if (*s == '%' || *s == '&' || *s == '<' || *s == '>') *s = '.';
}
