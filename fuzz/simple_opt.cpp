// The option parser over random word vectors, with a table holding every
// argument type, prefixes of each other, a row without text and a
// duplicate, and the flags taken from the input. Every step reports a known
// error or a table row that got what its type requires; the parser ends in
// a bounded number of steps; the vector ends as a permutation of the words
// given, and the words handed back as files are unchanged.
//
// Input: a flag byte, a byte choosing the step at which the parser is
// copied (and the copy used from then on), then the words separated by
// zero bytes; the word "\xff" stands for a null entry of the vector.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dorovodoz/util/simple_opt.h"
#include "fuzz_support.h"

namespace {

using dz::fuzz::Require;

const SOption kOptions[] = {
    {0, "-?", ARG_NONE},     {1, "-a", ARG_NONE},     {2, "-b", ARG_SEPARATE},     {3, "-c", ARG_JOINED},
    {4, "-d", ARG_OPTIONAL}, {5, "-help", ARG_NONE},  {6, "-hello", ARG_OPTIONAL}, {7, "--long", ARG_SEPARATE},
    {8, "--lo", ARG_JOINED}, {9, "-o", ARG_SEPARATE}, {10, nullptr, ARG_NONE},     {11, "-a", ARG_SEPARATE},
    {12, "-x=y", ARG_NONE},  {13, "-", ARG_NONE},     {14, "---z", ARG_OPTIONAL},  {15, "-e", 7},
    {-1, nullptr, ARG_NONE},
};

bool IsTableText(const char* text) {
    for (const SOption* row = kOptions; row->id >= 0; ++row)
        if (row->text == text) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dz::fuzz::ByteReader in(data, size);
    const int flags = in.U8() & 0x3F;
    const int copyAt = in.U8();
    const std::vector<uint8_t> rest = in.Rest();

    // Each word in a buffer of exactly its size.
    std::vector<std::string> original;
    std::string word;
    for (uint8_t c : rest) {
        if (c == 0) {
            original.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(c);
        }
    }
    if (!rest.empty()) original.push_back(word);
    if (original.size() > 200) original.resize(200);
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<char*> argv;
    size_t characters = 0;
    for (const std::string& w : original) {
        if (w == "\xff") {
            storage.emplace_back();
            argv.push_back(nullptr);
            continue;
        }
        storage.emplace_back(new char[w.size() + 1]);
        std::memcpy(storage.back().get(), w.c_str(), w.size() + 1);
        argv.push_back(storage.back().get());
        characters += w.size() + 1;
    }
    const std::vector<char*> given = argv;
    auto within = [&](const char* p) {
        for (size_t i = 0; i < storage.size(); ++i)
            if (storage[i] && p >= storage[i].get() && p <= storage[i].get() + original[i].size()) return true;
        return false;
    };

    const int argc = static_cast<int>(argv.size());
    CSimpleOpt first(argc, argc ? argv.data() : nullptr, kOptions, flags);
    CSimpleOpt* parser = &first;
    std::unique_ptr<CSimpleOpt> copy;
    size_t steps = 0;
    while (parser->Next()) {
        Require(++steps <= characters + argv.size() + 1, "the parser ends");
        const int error = parser->LastError();
        Require(error <= 0 && error >= -5, "a known error");
        Require(parser->OptionText() != nullptr, "every step names its option");
        const char* arg = parser->OptionArg();
        if (arg) Require(within(arg), "an argument lies in a word");
        if (error == OPTERR_INVALID || error == OPTERR_AMBIGUOUS) Require(parser->OptionId() == -1, "no id");
        if (error == OPTERR_NONE) {
            const int id = parser->OptionId();
            const SOption* row = kOptions;
            while (row->id >= 0 && !(row->id == id && row->text && IsTableText(parser->OptionText()))) ++row;
            Require(row->id >= 0, "a recognised option is a table row");
            if (row->argType == ARG_SEPARATE || row->argType == ARG_JOINED) Require(arg != nullptr, "argument given");
            if (row->argType == ARG_NONE) Require(arg == nullptr, "no argument for an option without one");
        }
        if (steps == static_cast<size_t>(copyAt)) {
            // Go on with a copy: it reports the same step.
            copy = std::make_unique<CSimpleOpt>(*parser);
            Require(copy->OptionId() == parser->OptionId() && copy->LastError() == parser->LastError() &&
                        std::strcmp(copy->OptionText(), parser->OptionText()) == 0,
                    "a copy reports the same step");
            parser = copy.get();
        }
    }

    // The vector holds the same words; the files are unchanged and last.
    std::vector<char*> sortedNow = argv, sortedGiven = given;
    std::sort(sortedNow.begin(), sortedNow.end());
    std::sort(sortedGiven.begin(), sortedGiven.end());
    Require(sortedNow == sortedGiven, "the vector is a permutation of the words");
    const int files = parser->FileCount();
    Require(files >= 0 && files <= argc, "file count");
    if (argc > 0) Require(parser->Files() == argv.data() + (argc - files), "files at the end");
    for (int i = argc - files; i < argc; ++i) {
        if (!argv[static_cast<size_t>(i)]) continue;
        size_t at =
            static_cast<size_t>(std::find(given.begin(), given.end(), argv[static_cast<size_t>(i)]) - given.begin());
        Require(original[at] == argv[static_cast<size_t>(i)], "a file word is unchanged");
    }
    if (!(flags & OPTF_USE_ALL) && argc > 0) Require(argv[0] == given[0], "the program name stays first");
    return 0;
}
