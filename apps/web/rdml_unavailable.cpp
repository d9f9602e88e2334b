// The RDML parts of the exchange layer in the WebAssembly build, which has
// neither libzip nor libxml2: every RDML document and zip archive fails
// with words. The readers that walk a parsed document are built as usual;
// they never get one.
#include <string>

#include "exchange/rdml_document.h"
#include "exchange/zip_member.h"

namespace dz::exchange {
namespace {
const char kUnavailable[] = "RDML files are not read or written in the browser yet";
}

XmlDocument ParseRdmlXml(const std::string&, std::string* failure) {
    *failure = kUnavailable;
    return nullptr;
}

bool RdmlXmlOfBytes(const std::string&, std::string*, std::string* failure) {
    *failure = kUnavailable;
    return false;
}

bool ZipOneMember(const std::string&, const std::string&, int64_t, std::string*, std::string* why) {
    *why = kUnavailable;
    return false;
}

bool ReadZipMember(const std::string&, const std::string&, size_t, std::string*, std::string* why) {
    *why = kUnavailable;
    return false;
}

}  // namespace dz::exchange

// The libxml2 functions the readers name. None is ever reached, since no
// document is ever parsed; each stops the module if one were.
#include <libxml/globals.h>
#include <libxml/tree.h>

#include <cstdlib>

extern "C" {
xmlFreeFunc xmlFree = nullptr;
xmlNodePtr xmlDocGetRootElement(const xmlDoc*) { std::abort(); }
void xmlFreeDoc(xmlDocPtr) { std::abort(); }
xmlChar* xmlGetNoNsProp(const xmlNode*, const xmlChar*) { std::abort(); }
xmlAttrPtr xmlHasNsProp(const xmlNode*, const xmlChar*, const xmlChar*) { std::abort(); }
xmlChar* xmlNodeGetContent(const xmlNode*) { std::abort(); }
int xmlStrEqual(const xmlChar*, const xmlChar*) { std::abort(); }
}
