// The writer through which every dump writes: a text form for the console
// and a ".txt" file, and an XML form for a ".xml" file.
#ifndef DOROVODOZ_OUTPUT_OUTPUT_H
#define DOROVODOZ_OUTPUT_OUTPUT_H

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "dorovodoz/export.h"
#include "dorovodoz/output/hash_table.h"
#include "dorovodoz/platform/cstring.h"
#include "dorovodoz/trace/tdfile.h"

#define DZ_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

class DOROVODOZ_API CDORovodozOutput {
public:
    CDORovodozOutput();
    // Copies share the output streams and the description table; the streams
    // are closed (and the XML root element ended) once, by the last copy.
    CDORovodozOutput(const CDORovodozOutput& other);
    CDORovodozOutput& operator=(const CDORovodozOutput& other);
    virtual ~CDORovodozOutput();

    int Verbose() const { return verbose_; }
    int Silent() const { return silent_; }
    int Header() const { return header_; }
    int IsQDX() const { return isQDX_; }
    int PrintChars() const { return printChars_; }
    // The description table; an empty table until LoadTagDescription.
    CHashTable<CString>& TagDescription();
    // The ".txt" stream, or null. The structured report and the feature
    // table print to it directly. The writer buffers its own output and
    // writes it out here first, so fetch the stream for each direct write.
    FILE* TextStream() const;
    // The ".xml" stream, or null (same rule as TextStream).
    FILE* XMLStream() const;
    const char* DataSource() const { return dataSource_; }

    void Init(int textOutput, int xmlOutput, int reserved, int verbose, int silent, int header, int printChars,
              const CString& outputDirectory, const CString& stylesheet, const char* dataSource);
    void LoadTagDescription();

    void PrintToAll(const char* s);
    void PrintToTextOnly(const char* fmt, ...) DZ_PRINTF(2, 3);
    void PrintToXMLOnly(const char* fmt, ...) DZ_PRINTF(2, 3);
    void StartElement(const char* name);
    void EndElement(const char* name);
    void PrintElement(const char* name, const char* fmt, ...) DZ_PRINTF(3, 4);
    void PrintPlate(const char* name, const char* fmt, ...) DZ_PRINTF(3, 4);
    void PrintTagData(int index, const char* fmt, ...) DZ_PRINTF(3, 4);
    void PrintTextTagData(int index, const char* fmt, ...) DZ_PRINTF(3, 4);
    void PrintXMLTagData(int index, const char* fmt, ...) DZ_PRINTF(3, 4);
    void PrintTagName(char* name, int number);
    void PrintTagType(char* typeName, TDDirEntry* entry, int elementSize);
    void PrintTextTagType(char* typeName, TDDirEntry* entry, int elementSize);
    void PrintXMLTagType(char* typeName, TDDirEntry* entry, int elementSize);
    // In place: every '%', '&', '<' and '>' becomes '.'.
    static void CheckValidXML(char* s);

    struct Streams;

private:
    void WriteText(const char* s, size_t n);
    void WriteXml(const char* s, size_t n);
    void WriteXmlData(const char* s, size_t n, bool plain = false);
    void TagData(int index, const char* fmt, va_list args, bool toText, bool toXml);
    void Element(const char* name, const char* value, size_t n, bool plate);
    CString Description(const char* name, int number);

    std::shared_ptr<Streams> streams_;
    char dataSource_[512];
    int verbose_ = 0;
    int silent_ = 0;
    int header_ = 0;
    int isQDX_ = 0;
    int printChars_ = 0;
};

#endif
