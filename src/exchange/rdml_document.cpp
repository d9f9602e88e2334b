#include "exchange/rdml_document.h"

#include <libxml/parser.h>

#include <cstring>

#include "exchange/zip_member.h"
#include "exchange_text.h"

namespace dz::exchange {
namespace {

// A document type declaration stops the parser before its declarations.
void RefuseDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

struct ContextFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// Skips what may precede the root element; false when the text ends or
// holds something else first.
bool SkipProlog(const std::string& text, size_t* at) {
    size_t i = *at;
    auto skipPast = [&](const char* end) {
        size_t found = text.find(end, i);
        if (found == std::string::npos) return false;
        i = found + std::strlen(end);
        return true;
    };
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
        if (text.compare(i, 4, "<!--") == 0) {
            if (!skipPast("-->")) return false;
        } else if (text.compare(i, 2, "<?") == 0) {
            if (!skipPast("?>")) return false;
        } else if (text.compare(i, 9, "<!DOCTYPE") == 0) {
            // Its internal subset, in brackets, may hold '>'.
            int depth = 0;
            for (i += 9; i < text.size(); ++i) {
                if (text[i] == '[') ++depth;
                if (text[i] == ']') --depth;
                if (text[i] == '>' && depth <= 0) break;
            }
            if (i >= text.size()) return false;
            ++i;
        } else {
            *at = i;
            return i < text.size();
        }
    }
}

}  // namespace

XmlDocument ParseRdmlXml(const std::string& xml, std::string* failure) {
    if (xml.size() > kRdmlXmlLimit) {
        *failure = "the RDML document is too large";
        return nullptr;
    }
    std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
    if (!context) {
        *failure = "cannot parse the RDML document (out of memory)";
        return nullptr;
    }
    context->sax->internalSubset = RefuseDoctype;
    XmlDocument doc(xmlCtxtReadMemory(
        context.get(), xml.data(), static_cast<int>(xml.size()), kRdmlMember, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_COMPACT));
    if (context->errNo == XML_ERR_USER_STOP) {
        *failure = "the RDML document has a document type declaration, which RDML files do not have";
        return nullptr;
    }
    if (!doc || !context->wellFormed) {
        const xmlError* error = xmlCtxtGetLastError(context.get());
        std::string words = error && error->message ? Trimmed(error->message) : "not well-formed";
        *failure = "not well-formed XML" + (error ? " (line " + std::to_string(error->line) + ")" : std::string()) +
                   ": " + XmlSafe(words);
        return nullptr;
    }
    return doc;
}

bool RdmlXmlOfBytes(const std::string& bytes, std::string* xml, std::string* failure) {
    if (bytes.compare(0, 4, kZipMagic, 4) == 0) return ReadZipMember(bytes, kRdmlMember, kRdmlXmlLimit, xml, failure);
    *xml = bytes;
    return true;
}

bool XmlRootIsRdml(const std::string& text) {
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (!SkipProlog(text, &at) || text[at] != '<') return false;
    size_t end = at + 1;
    while (end < text.size() && text[end] != '>' && text[end] != '/' && text[end] != ' ' && text[end] != '\t' &&
           text[end] != '\r' && text[end] != '\n')
        ++end;
    if (end >= text.size()) return false;
    std::string name = text.substr(at + 1, end - at - 1);
    size_t colon = name.find(':');
    if (colon != std::string::npos) name.erase(0, colon + 1);
    return name == "rdml";
}

}  // namespace dz::exchange
