#include "make_plate.h"

#include <cstdio>

#include "dorovodoz/exchange/plate_sheet.h"

namespace {

void Tell(const std::string& program, const std::string& path, const std::string& what) {
    std::fflush(stdout);
    if (path.empty())
        std::fprintf(stderr, "%s: %s\n", program.c_str(), what.c_str());
    else
        std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), path.c_str(), what.c_str());
}

}  // namespace

int RunMakePlate(const std::string& program, const std::string& source, const std::string& out, int plateWells,
                 const std::string& runId, bool silent) {
    MakePlateOptions options;
    options.plate = plateWells;
    options.runId = runId;
    ExchangeResult result = MakePlate(source, out, options);
    if (!silent)
        for (const std::string& remark : result.remarks) Tell(program, source, remark);
    if (!result.ok) {
        Tell(program, result.path, result.failure);
        return 2;
    }
    return 0;
}
