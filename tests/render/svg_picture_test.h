// The fixture of the qPCR picture tests: Draw draws a result into memory at
// a size; DrawOk also expects no failure and a picture xmllint parses.
#ifndef DOROVODOZ_TESTS_RENDER_SVG_PICTURE_TEST_H
#define DOROVODOZ_TESTS_RENDER_SVG_PICTURE_TEST_H

#include <gtest/gtest.h>

#include <string>

#include "dorovodoz/output/sink.h"
#include "dorovodoz/render/svg.h"
#include "support/temp_dir.h"
#include "support/trace_fixtures.h"

namespace dz::test {

template <class Result, ExportResult (*DrawPicture)(const Result&, COutputSink&, const SvgOptions&)>
class SvgPictureTest : public ::testing::Test {
protected:
    std::string Draw(const Result& result, ExportResult* status = nullptr, int width = 1400, int height = 520) {
        CMemorySink sink;
        SvgOptions options;
        options.width = width;
        options.height = height;
        const ExportResult r = DrawPicture(result, sink, options);
        if (status) *status = r;
        return sink.Text();
    }
    std::string DrawOk(const Result& result, int width = 1400, int height = 520) {
        ExportResult r;
        std::string svg = Draw(result, &r, width, height);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.failure, "");
        WriteFile(dir / "picture.svg", svg);
        EXPECT_TRUE(XmlParses(dir / "picture.svg")) << svg.substr(0, 2000);
        return svg;
    }
    TempDir dir;
};

}  // namespace dz::test

#endif
