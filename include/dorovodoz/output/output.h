// The writer through which every dump writes: a text form for the console
// and a ".txt" output, and an XML form for a ".xml" output.
#ifndef DOROVODOZ_OUTPUT_OUTPUT_H
#define DOROVODOZ_OUTPUT_OUTPUT_H

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "dorovodoz/export.h"
#include "dorovodoz/output/hash_table.h"
#include "dorovodoz/output/sink.h"
#include "dorovodoz/platform/cstring.h"
#include "dorovodoz/trace/tdfile.h"

class DOROVODOZ_API CDORovodozOutput {
public:
    CDORovodozOutput();
    // Copies share the destinations and the description table; the outputs
    // are ended (the XML root element closed) once, by the last copy.
    CDORovodozOutput(const CDORovodozOutput& other);
    CDORovodozOutput& operator=(const CDORovodozOutput& other);
    virtual ~CDORovodozOutput();

    int Verbose() const { return m_verbose; }
    int Silent() const { return m_silent; }
    int Header() const { return m_header; }
    int IsQDX() const { return m_isQDX; }
    int PrintChars() const { return m_printChars; }
    // The description table; an empty table until LoadTagDescription.
    CHashTable<CString>& TagDescription();
    // A stream into the text output, or null when there is none. What is
    // printed to it joins the writer's own text output in order (the
    // structured report and the feature table print here). The writer
    // closes it when the last copy goes; do not fclose it.
    FILE* TextStream() const;
    // A stream into the XML output, or null (same rule as TextStream).
    FILE* XMLStream() const;
    const char* DataSource() const { return m_dataSource.c_str(); }

    // Destinations other than the defaults, given before Init. A text or
    // XML sink takes the place of the file Init would create for that
    // output (the output is still on only when Init's flag says so); a
    // console sink takes the place of standard output. Null restores the
    // default.
    void SetConsoleSink(std::shared_ptr<COutputSink> sink);
    void SetTextSink(std::shared_ptr<COutputSink> sink);
    void SetXMLSink(std::shared_ptr<COutputSink> sink);

    // Whether Init opened the text / XML output it was asked for.
    bool TextOutputOpen() const;
    bool XMLOutputOpen() const;
    // The first failure of an output (creating, writing, flushing, closing
    // or moving it into place): its system error number, 0 when none, and
    // what failed ("cannot create out/a.fsa.txt", "cannot write standard
    // output"; a sink given by the caller is "the text output" or "the XML
    // output"), empty when none.
    int OutputError() const;
    std::string OutputFailure() const;
    // Ends every output now, as the last copy's destruction would: the XML
    // root element is closed, and each output is flushed, closed and, for
    // files, moved into place unless it failed. Returns OutputError().
    // Later writes are dropped.
    int Close();
    // Ends every output without keeping it: files being written are
    // removed, and nothing is moved into place.
    void Discard();
    // Where Init puts the outputs of dataSource: outputDirectory joined with
    // its file name, or the data source path itself without a directory;
    // ".txt" and ".xml" are appended to it.
    static std::string OutputBase(const CString& outputDirectory, const char* dataSource);

    void Init(int textOutput, int xmlOutput, int reserved, int verbose, int silent, int header, int printChars,
              const CString& outputDirectory, const CString& stylesheet, const char* dataSource);
    void LoadTagDescription();

    void PrintToAll(const char* s);
    void PrintToTextOnly(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void PrintToXMLOnly(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void StartElement(const char* name);
    void EndElement(const char* name);
    void PrintElement(const char* name, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // One cell of a plate table: the value and a tab in the text form (a
    // backslash, tab or line break in the value escaped as \\, \t, \n and
    // \r, so that the row keeps its cells), an element in the XML form.
    void PrintPlate(const char* name, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void PrintTagData(int index, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void PrintTextTagData(int index, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void PrintXMLTagData(int index, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // The values of an array entry at once, written as PrintTagData(i,
    // "%d", value) writes element i of them: separated by single spaces,
    // none before the first. elementType tells how to read the count
    // elements of data (host order): TD_TYPE_BYTE, TD_TYPE_CHAR and
    // TD_TYPE_USER as bytes of 0 to 255, TD_TYPE_WORD as unsigned and
    // TD_TYPE_SHORT as signed 16-bit numbers, TD_TYPE_LONG as signed 32-bit
    // numbers; other types write nothing.
    void PrintTagValues(int16_t elementType, const void* data, size_t count);
    void PrintTagName(char* name, int number);
    void PrintTagType(char* typeName, TDDirEntry* entry, int elementSize);
    void PrintTextTagType(char* typeName, TDDirEntry* entry, int elementSize);
    void PrintXMLTagType(char* typeName, TDDirEntry* entry, int elementSize);
    // In place: every '%', '&', '<' and '>' becomes '.'.
    static void CheckValidXML(char* s);

private:
    struct Destinations;

    void WriteText(const char* s, size_t n);
    void WriteXml(const char* s, size_t n);
    void WriteXmlData(const char* s, size_t n, bool plain = false);
    void TagData(int index, const char* fmt, va_list args, bool toText, bool toXml);
    void Element(const char* name, const char* value, size_t n, bool plate);
    CString Description(const char* name, int number);

    std::shared_ptr<Destinations> m_out;
    std::string m_dataSource;
    int m_verbose = 0;
    int m_silent = 0;
    int m_header = 0;
    int m_isQDX = 0;
    int m_printChars = 0;
};

#endif
