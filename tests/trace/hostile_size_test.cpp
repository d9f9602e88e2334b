// Entries that declare far more data than the file holds: the reads refuse
// them without allocating for the declared size, so they behave the same
// in a process whose address space is much smaller than that size.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dorovodoz/trace/trace_file.h"
#include "support/address_limit.h"
#include "support/trace_fixtures.h"

using namespace dz::test;

TEST(HostileSizes, ReadNewArrayRefusesADeclaredSizeBeyondTheFile) {
#ifdef DZ_TEST_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    TempDir dir;
    const std::string path = dir / "huge.fsa";
    {
        TraceBuilder b(path, 4, 2);
        b.Bytes("Feat", 1, TD_TYPE_USER, std::string(20, 'f'));
    }
    // The only entry's data size (directory slot at 128) becomes ~2 GB.
    std::string bytes = ReadFile(path);
    Put32(bytes, 128 + 16, 0x7FFFFFF0);
    WriteFile(path, bytes);

    // 256 MB of address space: an allocation of the declared size would
    // fail and raise "Out of memory" instead of reporting the entry unread.
    int rc = RunWithAddressLimit(256u << 20, [&] {
        CTraceFile f(path.c_str(), TD_O_BINARY);
        f.Open();
        uint8_t* block = reinterpret_cast<uint8_t*>(1);
        int32_t length = -1;
        if (f.ReadNewArray(TDTagName("Feat"), 1, &block, &length) || block != nullptr || length != 0) return 1;
        int16_t* values = nullptr;
        int32_t count = -1;
        if (f.ReadShortArray(TDTagName("Feat"), 1, &values, &count) || values != nullptr || count != 0) return 2;
        if (f.ReadCompressedShortArray(TDTagName("Feat"), 1, &values, &count)) return 3;
        return f.Exists(TDTagName("Feat"), 1) ? 0 : 4;
    });
    EXPECT_EQ(rc, 0);
}
