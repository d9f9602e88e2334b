/*
 * Parses a command line one step per Next() call, against an SOption table that ends at its first
 * row with a negative id. Each step looks a word up by exact text or, unless OPTF_EXACT is set, by
 * a unique prefix. It then sets the option id, text, argument and error. Every non-option word it
 * passed over is rotated to the end of argv in its original order, so that once Next() returns
 * false the options lie at the front and the files behind them. Next() writes into argv, turning a
 * leading '/' into '-' and cutting words at '=', and it restores only the words that turn out to
 * be files. The Tracelet table, usage line and Test() use the parser together with
 * CSimpleGlobTempl.
 */
#include "dorovodoz/util/simple_opt.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "dorovodoz/util/simple_glob.h"

namespace {

// Row index and option id differ. "-?" and "-h" share id 0, which Test() treats as a help request,
// and the row with id -1 ends the table for LookupOption.
const SOption kTraceletOptions[] = {
    {0, "-?", ARG_NONE}, {0, "-h", ARG_NONE}, {1, "-v", ARG_NONE},     {2, "-s", ARG_NONE},     {3, "-t", ARG_NONE},
    {4, "-x", ARG_NONE}, {5, "-l", ARG_NONE}, {6, "-i", ARG_SEPARATE}, {7, "-o", ARG_SEPARATE}, {-1, nullptr, ARG_NONE},
};

}  // namespace

const SOption* TraceletOptionTable() { return kTraceletOptions; }

const char* TraceletUsageLine() { return "Usage: Tracelet -i FILE [-v] [-s] [-t] [-x] [-l]  [-o FILE] [-?] [-help]\n"; }

template <class SOCHAR>
CSimpleOptTempl<SOCHAR>::CSimpleOptTempl() {
    Init(0, nullptr, nullptr, 0);
}

template <class SOCHAR>
CSimpleOptTempl<SOCHAR>::CSimpleOptTempl(int argc, SOCHAR** argv, const SOption* options, int flags) {
    Init(argc, argv, options, flags);
}

template <class SOCHAR>
CSimpleOptTempl<SOCHAR>::CSimpleOptTempl(const CSimpleOptTempl& other) {
    Init(0, nullptr, nullptr, 0);
    *this = other;
}

template <class SOCHAR>
CSimpleOptTempl<SOCHAR>& CSimpleOptTempl<SOCHAR>::operator=(const CSimpleOptTempl& other) {
    if (this == &other) return *this;
    m_rgOptions = other.m_rgOptions;
    m_nFlags = other.m_nFlags;
    m_nOptionIdx = other.m_nOptionIdx;
    m_nOptionId = other.m_nOptionId;
    m_nNextOption = other.m_nNextOption;
    m_nLastArg = other.m_nLastArg;
    m_argc = other.m_argc;
    // The table and argv are shared, not copied: stepping either parser rotates the same array
    // under the other.
    m_argv = other.m_argv;
    m_pszOptionArg = other.m_pszOptionArg;
    m_pszClump = other.m_pszClump;
    std::copy(other.m_szShort, other.m_szShort + 3, m_szShort);
    m_nLastError = other.m_nLastError;
    // A clump letter's text lives in the parser itself: point at our copy.
    m_pszOptionText = other.m_pszOptionText == other.m_szShort ? m_szShort : other.m_pszOptionText;
    return *this;
}

template <class SOCHAR>
bool CSimpleOptTempl<SOCHAR>::Init(int argc, SOCHAR** argv, const SOption* options, int flags) {
    bool ok = true;
    // A negative argc, or a null argv with words, is replaced by an empty command line, and false
    // tells the caller.
    if (argc < 0 || (argc > 0 && !argv)) {
        argc = 0;
        argv = nullptr;
        ok = false;
    }
    m_rgOptions = options;
    m_nFlags = flags;
    m_nOptionIdx = 0;
    m_nOptionId = -1;
    // Without OPTF_USE_ALL, argv[0] is skipped as the program name.
    m_nNextOption = (flags & OPTF_USE_ALL) ? 0 : 1;
    // m_nLastArg marks the end of the words still to scan; ShuffleArg lowers it as files move to
    // the tail.
    m_nLastArg = argc;
    m_argc = argc;
    m_argv = argv;
    m_pszOptionText = nullptr;
    m_pszOptionArg = nullptr;
    m_pszClump = nullptr;
    m_szShort[0] = static_cast<SOCHAR>('-');
    m_szShort[1] = 0;
    m_szShort[2] = 0;
    m_nLastError = OPTERR_NONE;
    return ok;
}

template <class SOCHAR>
bool CSimpleOptTempl<SOCHAR>::Next() {
    for (;;) {
        // Letters left over from a clump come first.
        if (m_pszClump && *m_pszClump) {
            bool recognised = NextClumped();
            while (!recognised && *m_pszClump && HasFlag(OPTF_NO_ERROR)) recognised = NextClumped();
            if (recognised || !HasFlag(OPTF_NO_ERROR)) return true;
            // Every remaining letter was unknown and skipped: go on with the words.
        }

        // A new word is about to be read, so the last step's results are cleared and an old id or
        // argument never carries into this one.
        m_nOptionId = -1;
        m_pszOptionText = nullptr;
        m_pszOptionArg = nullptr;
        m_pszClump = nullptr;
        m_nLastError = OPTERR_NONE;
        m_nOptionIdx = m_nNextOption;

        int i = m_nOptionIdx;
        int tableIdx = -1;
        SOCHAR* text = nullptr;
        SOCHAR* arg = nullptr;
        bool startedClump = false;
        for (; i < m_nLastArg; ++i) {
            SOCHAR* word = m_argv[i];
            if (!word) continue;  // passed over like a file

            // slash records that PrepareArg turned "/x" into "-x", so the word can be put back if
            // it proves to be a file.
            const bool slash = PrepareArg(word);
            text = word;
            arg = nullptr;
            SOCHAR* equals = nullptr;
            if (text[0] == '-') {
                // Only dashed words are cut at '='. "-o=out.txt" becomes text "-o" with argument
                // "out.txt", and the '=' in argv is overwritten with a terminator.
                equals = FindEquals(text);
                if (equals) {
                    *equals = 0;
                    arg = equals + 1;
                }
            }

            // Yields a table row index, or a negative error code.
            tableIdx = LookupOption(text);

            // "-abc" that is no option: an option letter with a joined
            // argument, or a clump of letters. A path such as "/abc" is
            // never taken apart this way.
            if (tableIdx < 0 && !arg && !slash && text[0] == '-' && text[1] && text[1] != '-' && text[2]) {
                // With OPTF_SHORT_ARG, "-ofile" looks up "-o" through m_szShort and, if that
                // option takes a joined or optional argument, keeps "file" as its argument.
                if (HasFlag(OPTF_SHORT_ARG)) {
                    m_szShort[1] = text[1];
                    const int shortIdx = LookupOption(m_szShort);
                    if (shortIdx >= 0 && (m_rgOptions[shortIdx].argType == ARG_JOINED ||
                                          m_rgOptions[shortIdx].argType == ARG_OPTIONAL)) {
                        tableIdx = shortIdx;
                        arg = text + 2;
                    }
                }
                if (tableIdx < 0 && HasFlag(OPTF_CLUMP)) {
                    // Otherwise, with OPTF_CLUMP, "-vst" goes to NextClumped one letter per call.
                    // The clump word counts as consumed, and the files before it move to the end
                    // now, as they do for any option.
                    m_pszClump = text + 1;
                    ++m_nNextOption;
                    ShuffleArg(m_nOptionIdx, i - m_nOptionIdx);
                    startedClump = true;
                    break;
                }
            }

            // Not an option: a file. A word that started with '/' is an
            // option only when it names one; otherwise it is a path.
            if (tableIdx < 0 && (HasFlag(OPTF_NO_ERROR) || text[0] != '-' || slash)) {
                if (slash) word[0] = static_cast<SOCHAR>('/');
                if (equals) *equals = static_cast<SOCHAR>('=');
                continue;
            }
            // Without OPTF_NO_ERROR, an unknown dashed word stops the scan and is reported as an
            // error.
            break;
        }
        if (startedClump) continue;

        // No option is left, so the skipped files move to the end. m_nLastArg drops to
        // m_nOptionIdx, so later calls also return false.
        if (i >= m_nLastArg) {
            ShuffleArg(m_nOptionIdx, i - m_nOptionIdx);
            return false;
        }

        // For {"prog","a.txt","-i","in"}, "-i" is found at 2 and takes "in", and m_nNextOption
        // becomes 3. Rotating [1,2) then gives {"prog","-i","in","a.txt"} with m_nLastArg 3.
        ++m_nNextOption;
        if (tableIdx < 0) {
            // The error is the negative code from LookupOption, and the text is the word as typed,
            // cut at any '='.
            m_nLastError = static_cast<_ESOError>(tableIdx);
            m_pszOptionText = text;
        } else {
            const SOption& row = m_rgOptions[tableIdx];
            m_nOptionId = row.id;
            // The reported text is the table's spelling, so an accepted abbreviation is reported
            // under the full option name.
            m_pszOptionText = row.text;
            switch (row.argType) {
                // An argument given with '=' is refused for an option that wants it in the next
                // word.
                case ARG_SEPARATE:
                    if (arg) {
                        m_nLastError = OPTERR_ARG_NOT_SEPARATE;
                    } else if (i + 1 < m_nLastArg && m_argv[i + 1]) {
                        arg = m_argv[i + 1];
                        ++m_nNextOption;
                    } else {
                        m_nLastError = OPTERR_MISSING_ARG;
                    }
                    break;
                case ARG_JOINED:
                    if (!arg) m_nLastError = OPTERR_MISSING_ARG;
                    break;
                case ARG_OPTIONAL: break;
                default:  // ARG_NONE, and any unknown type
                    if (arg) m_nLastError = OPTERR_UNEXPECTED_ARG;
                    break;
            }
        }
        m_pszOptionArg = arg;

        // The files passed over in this step go to the end.
        ShuffleArg(m_nOptionIdx, i - m_nOptionIdx);
        return true;
    }
}

template <class SOCHAR>
bool CSimpleOptTempl<SOCHAR>::NextClumped() {
    // The next letter goes into m_szShort as "-x", so it is looked up like a normal short option;
    // the clump pointer moves past it whatever the outcome.
    m_szShort[1] = *m_pszClump++;
    m_nOptionId = -1;
    m_pszOptionText = m_szShort;
    m_pszOptionArg = nullptr;
    m_nLastError = OPTERR_NONE;

    // Exact lookup only: a single letter is never taken as an abbreviation.
    const int idx = LookupOption(m_szShort, true);
    if (idx < 0) {
        m_nLastError = static_cast<_ESOError>(idx);
        return false;
    }
    m_pszOptionText = m_rgOptions[idx].text;
    if (m_rgOptions[idx].argType == ARG_NONE) {
        m_nOptionId = m_rgOptions[idx].id;
        return true;
    }
    // An option that takes an argument cannot get one inside a clump.
    m_nLastError = OPTERR_MISSING_ARG;
    return true;
}

template <class SOCHAR>
int CSimpleOptTempl<SOCHAR>::LookupOption(const SOCHAR* word, bool exactOnly) const {
    // Returns a row index, not an option id.
    if (!m_rgOptions || !word) return OPTERR_INVALID;
    int best = -1;
    int bestLen = 0;
    bool tie = false;
    for (int n = 0; m_rgOptions[n].id >= 0; ++n) {
        if (!m_rgOptions[n].text) continue;
        const int len = CalcMatch(m_rgOptions[n].text, word);
        // An exact match wins at once, even over a prefix match found earlier.
        if (len == -1) return n;
        if (len > bestLen) {
            best = n;
            bestLen = len;
            tie = false;
        } else if (len > 0 && len == bestLen) {
            tie = true;
        }
    }
    // Prefix matches count only when allowed; an exact match has already returned above.
    if (exactOnly || HasFlag(OPTF_EXACT) || best < 0) return OPTERR_INVALID;
    return tie ? OPTERR_AMBIGUOUS : best;
}

template <class SOCHAR>
int CSimpleOptTempl<SOCHAR>::CalcMatch(const SOCHAR* optionText, const SOCHAR* word) {
    // Both must begin with the same number of dashes.
    while (*optionText == '-' && *word == '-') {
        ++optionText;
        ++word;
    }
    // So "-verbose" never matches "--verbose", nor the reverse.
    if (*optionText == '-' || *word == '-') return 0;

    int matched = 0;
    while (*optionText && *word && *optionText == *word) {
        ++optionText;
        ++word;
        ++matched;
    }
    if (!*optionText && !*word) return -1;  // exact
    // "--ver" against "--verbose" gives 3, because the dashes are not counted.
    if (!*word) return matched;             // the word is a strict prefix
    return 0;
}

template <class SOCHAR>
SOCHAR* CSimpleOptTempl<SOCHAR>::FindEquals(SOCHAR* word) {
    for (; *word; ++word) {
        if (*word == '=') return word;
    }
    return nullptr;
}

template <class SOCHAR>
bool CSimpleOptTempl<SOCHAR>::PrepareArg(SOCHAR* word) const {
    if (HasFlag(OPTF_NO_SLASH)) return false;
    // Only a slash followed by something other than '-' is converted, so "/" and "/-x" stay as
    // typed; the change is made in argv itself.
    if (word[0] == '/' && word[1] && word[1] != '-') {
        word[0] = static_cast<SOCHAR>('-');
        return true;
    }
    return false;
}

template <class SOCHAR>
void CSimpleOptTempl<SOCHAR>::ShuffleArg(int start, int count) {
    // Moves words [start, start+count) to the very end of the vector,
    // keeping their order; no limit on how many.
    if (count <= 0 || start < 0 || start + count > m_argc) return;
    // Rotating up to m_argc, not m_nLastArg, puts new files after those moved earlier, so all
    // files keep their command-line order.
    std::rotate(m_argv + start, m_argv + start + count, m_argv + m_argc);
    m_nLastArg -= count;
}

template <class SOCHAR>
void CSimpleOptTempl<SOCHAR>::ShowUsage() {
    std::fputs(TraceletUsageLine(), stdout);
}

template <class SOCHAR>
void CSimpleOptTempl<SOCHAR>::ShowFiles(int argc, SOCHAR** argv) {
    static_assert(std::is_same_v<SOCHAR, char>, "the listing is written for narrow text");
    // Dot directories are dropped, and a pattern that matches nothing is listed as typed instead
    // of failing.
    CSimpleGlobTempl<SOCHAR> glob(GLOBF_SKIP_DOTS | GLOBF_ADD_UNMATCHED);
    if (glob.Add(argc, argv) != 0) {
        std::fputs("Error expanding wildcards\n", stderr);
        return;
    }
    for (int n = 0; n < glob.FileCount(); ++n) std::printf("file %d: '%s'\n", n, glob.File(n));
}

template <class SOCHAR>
int CSimpleOptTempl<SOCHAR>::Test(int argc, SOCHAR** argv) {
    static_assert(std::is_same_v<SOCHAR, char>, "the self-test is written for narrow text");
    // OPTF_EXACT without OPTF_CLUMP or OPTF_SHORT_ARG: no abbreviations, and "-vs" is an unknown
    // option, while "/v" still works as "-v".
    CSimpleOptTempl<SOCHAR> args(argc, argv, kTraceletOptions, OPTF_EXACT);
    while (args.Next()) {
        // The first error ends the test with status 1.
        if (args.LastError() != OPTERR_NONE) {
            std::printf("Invalid argument: %s\n", args.OptionText() ? args.OptionText() : "");
            return 1;
        }
        // Id 0 is "-?" or "-h".
        if (args.OptionId() == 0) {
            ShowUsage();
            return 0;
        }
        std::printf("Option, ID: %d, Text: '%s', Argument: '%s'\n", args.OptionId(), args.OptionText(),
                    args.OptionArg() ? args.OptionArg() : "");
    }
    // After the loop the files sit at the end of argv, and each is expanded as a pattern.
    ShowFiles(args.FileCount(), args.Files());
    return argc;
}

template class CSimpleOptTempl<char>;
