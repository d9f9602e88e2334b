/*
 * Turns an RDML file's bytes into a parsed libxml2 document. Bytes that start with the zip magic
 * are unpacked to the RDML member; any other bytes are taken as the XML itself. ParseRdmlXml then
 * parses with network access off and errors silenced, and a document type declaration stops the
 * parse.
 */
#include "exchange/rdml_document.h"

#include <libxml/parser.h>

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
    // The internal-subset handler runs at a DOCTYPE and stops the parser; the stop is recognised
    // below through errNo.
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
        // The failure names libxml2's last message and its line when one is available.
        std::string words = error && error->message ? Trimmed(error->message) : "not well-formed";
        *failure = "not well-formed XML" + (error ? " (line " + std::to_string(error->line) + ")" : std::string()) +
                   ": " + XmlSafe(words);
        return nullptr;
    }
    return doc;
}

bool RdmlXmlOfBytes(const std::string& bytes, std::string* xml, std::string* failure) {
    // Input shorter than four bytes fails the comparison and is taken as XML.
    if (bytes.compare(0, 4, kZipMagic, 4) == 0) return ReadZipMember(bytes, kRdmlMember, kRdmlXmlLimit, xml, failure);
    *xml = bytes;
    return true;
}

}  // namespace dz::exchange
