// The XML document of an RDML file, parsed without network access and
// without loading or expanding anything a document type declaration could
// bring: a document that has one is refused before its declarations are
// read. Shared by the readers of setups and of amplification data.
#ifndef DOROVODOZ_SRC_EXCHANGE_INCLUDE_RDML_DOCUMENT_H
#define DOROVODOZ_SRC_EXCHANGE_INCLUDE_RDML_DOCUMENT_H

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <string>

namespace dz::exchange {

inline constexpr char kRdmlNamespace[] = "http://www.rdml.org";
inline constexpr char kRdmlMember[] = "rdml_data.xml";
// The most an RDML file's XML may hold, and the largest RDML file read.
inline constexpr size_t kRdmlXmlLimit = size_t{64} << 20;
inline constexpr size_t kRdmlFileLimit = size_t{64} << 20;

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

// The parsed XML of an RDML file; null with *failure in plain words: larger
// than kRdmlXmlLimit, a document type declaration, not well-formed.
XmlDocument ParseRdmlXml(const std::string& xml, std::string* failure);

// The XML of an RDML file's bytes: the member rdml_data.xml of a zip
// archive (at most kRdmlXmlLimit, whatever the archive declares), or
// the bytes themselves. False with *failure.
bool RdmlXmlOfBytes(const std::string& bytes, std::string* xml, std::string* failure);

}  // namespace dz::exchange

#endif
