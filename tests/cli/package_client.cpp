// A client built with pkg-config against the packaged library: dumps a
// trace file as text and XML into memory and prints both, the text first,
// then a line "--", then the XML.
#include <cstdio>
#include <memory>

#include <dorovodoz/dorovodoz.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: package_client <trace file>\n");
        return 1;
    }
    auto text = std::make_shared<CMemorySink>(), xml = std::make_shared<CMemorySink>();
    int status;
    {
        CDORovodozOutput writer;
        writer.SetTextSink(text);
        writer.SetXMLSink(xml);
        writer.Init(1, 1, 0, 0, /*silent*/ 1, 0, 0, CString(), CString(), argv[1]);
        status = RXIFDump(argv[1], &writer);
    }
    std::fputs(text->Text().c_str(), stdout);
    std::fputs("--\n", stdout);
    std::fputs(xml->Text().c_str(), stdout);
    return status;
}
