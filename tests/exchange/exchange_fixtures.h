// Helpers of the exchange tests: plate documents built through the plate
// components and saved, RDML archives opened with libzip, their XML asked
// with XPath (libxml2) and validated against the RDML schema with xmllint.
#ifndef DOROVODOZ_TESTS_EXCHANGE_EXCHANGE_FIXTURES_H
#define DOROVODOZ_TESTS_EXCHANGE_EXCHANGE_FIXTURES_H

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dorovodoz/exchange/plate_setup.h"
#include "dorovodoz/plate/plate_components.h"
#include "dorovodoz/plate/qdx_document.h"
#include "support/temp_dir.h"

namespace dz::test {

// The RDML schema lies in the workplace's shared folder beside the project,
// never in the project: without it the schema checks are skipped.
inline std::string RdmlSchema() { return std::string(DZ_SOURCE_DIR) + "/../shared/rdml/RDML_v1_3_REC.xsd"; }
inline bool HaveRdmlSchema() { return Exists(RdmlSchema()); }
#define DZ_REQUIRE_RDML_SCHEMA() \
    if (!HaveRdmlSchema()) GTEST_SKIP() << "no RDML schema at " << RdmlSchema()

// Whether xmllint finds xml valid against the RDML schema; *log gets what
// it said.
inline bool ValidRdml(const TempDir& dir, const std::string& xml, std::string* log) {
    const std::string file = dir / "rdml_data.xml", said = dir / "xmllint.log";
    WriteFile(file, xml);
    std::string cmd = "xmllint --noout --schema '" + RdmlSchema() + "' '" + file + "' >'" + said + "' 2>&1";
    int status = std::system(cmd.c_str());
    *log = ReadFile(said);
    return status == 0;
}

// The names of the members of a zip archive, and the bytes of one.
struct Archive {
    bool opened = false;
    std::vector<std::string> names;
    std::string member;  // the first member's bytes
};

inline Archive OpenArchive(const std::string& bytes) {
    Archive a;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        if (source) zip_source_free(source);
        return a;
    }
    a.opened = true;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        a.names.push_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
        if (i > 0) continue;
        zip_stat_t st;
        zip_file_t* f = zip_fopen_index(zip, 0, 0);
        if (f && zip_stat_index(zip, 0, 0, &st) == 0) {
            a.member.resize(static_cast<size_t>(st.size));
            if (zip_fread(f, a.member.data(), st.size) != static_cast<zip_int64_t>(st.size)) a.member.clear();
        }
        if (f) zip_fclose(f);
    }
    zip_discard(zip);
    return a;
}

// XPath over an RDML document, the prefix r bound to its namespace.
class RdmlXPath {
public:
    explicit RdmlXPath(const std::string& xml)
        : m_doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "rdml_data.xml", nullptr, XML_PARSE_NONET)) {
        if (m_doc) {
            m_context = xmlXPathNewContext(m_doc);
            xmlXPathRegisterNs(m_context, BAD_CAST "r", BAD_CAST "http://www.rdml.org");
        }
    }
    ~RdmlXPath() {
        if (m_context) xmlXPathFreeContext(m_context);
        if (m_doc) xmlFreeDoc(m_doc);
    }
    RdmlXPath(const RdmlXPath&) = delete;
    RdmlXPath& operator=(const RdmlXPath&) = delete;

    bool Parsed() const { return m_doc != nullptr; }
    // The expression's value as a string (a count, a text, an attribute).
    std::string operator()(const std::string& expression) const {
        if (!m_context) return "(not parsed)";
        xmlXPathObject* value = xmlXPathEvalExpression(BAD_CAST expression.c_str(), m_context);
        if (!value) return "(bad expression)";
        xmlChar* text = xmlXPathCastToString(value);
        std::string out = text ? reinterpret_cast<const char*>(text) : "";
        xmlFree(text);
        xmlXPathFreeObject(value);
        return out;
    }
    int Count(const std::string& expression) const { return std::atoi((*this)("count(" + expression + ")").c_str()); }

private:
    xmlDoc* m_doc = nullptr;
    xmlXPathContext* m_context = nullptr;
};

// A task of a well, and a detector, made short.
inline DetectorTaskRecord Task(const std::string& detector, const std::string& task, float quantity = 0.0f) {
    DetectorTaskRecord t;
    t.detector = detector;
    t.task = task;
    t.quantity = quantity;
    t.use = 1;
    return t;
}

inline WellRecord Well(int row, int column, const std::string& name, std::vector<DetectorTaskRecord> tasks) {
    WellRecord w;
    w.row = static_cast<uint16_t>(row);
    w.column = static_cast<uint16_t>(column);
    w.inUse = 1;
    w.name = name;
    w.tasks = std::move(tasks);
    return w;
}

inline DetectorRecord Detector(const std::string& name, const std::string& reporter,
                               const std::string& description = "", const std::string& comment = "") {
    DetectorRecord d;
    d.name = name;
    d.reporter = reporter;
    d.description = description;
    d.comment = comment;
    return d;
}

// A plate document of setup as a template, saved at path through the
// plate components; the build's result.
inline ExchangeResult SavePlate(const PlateSetup& setup, const std::string& path) {
    QDX2FileManager doc;
    ExchangeResult built = BuildPlateDocument(setup, true, doc);
    if (built.ok) {
        EXPECT_EQ(doc.SaveDocument(path.c_str()), QDX_OK) << path;
    }
    return built;
}

}  // namespace dz::test

#endif
