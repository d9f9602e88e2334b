/*
 * Carries out the plate-making command: it picks the target path, creates the output folder when
 * one is given, hands source and target to MakePlate, and turns the result's remarks and failure
 * into messages on standard error through Tell. The exit status is 0 on success and 2 on any
 * failure.
 */
#include "make_plate.h"

#include <cerrno>
#include <cstdio>

#include "dorovodoz/dorovodoz.h"

namespace {

void Tell(const std::string& program, const std::string& path, const std::string& what) {
    // Standard output is flushed first so that text already printed there comes before this
    // message when both streams go to one place.
    std::fflush(stdout);
    if (path.empty())
        std::fprintf(stderr, "%s: %s\n", program.c_str(), what.c_str());
    else
        std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), path.c_str(), what.c_str());
}

}  // namespace

int RunMakePlate(const std::string& program, const std::string& source, const std::string& out,
                 const std::string& outputDirectory, const MakePlateOptions& options, bool silent) {
    const std::string target = CDORovodozOutput::OutputBase(CString(outputDirectory), out.c_str());
    if (!outputDirectory.empty()) {
        if (int error = DzMakeFolders(outputDirectory.c_str()); error != 0) {
            Tell(program, outputDirectory, std::string("cannot create the output folder: ") + DzStatusText(error));
            return 2;
        }
    }
    ExchangeResult result = MakePlate(source, target, options);
    if (!silent)
        for (const std::string& remark : result.remarks) Tell(program, source, remark);
    if (!result.ok) {
        // The --force hint is added only when the failure is an existing file at the target
        // itself, not at some other path the result names.
        const bool exists = result.error == EEXIST && result.path == target;
        Tell(program, result.path, result.failure + (exists ? " (--force replaces it)" : ""));
        return 2;
    }
    return 0;
}
