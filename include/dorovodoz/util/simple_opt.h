// Command-line option parser.
//
// CSimpleOptTempl walks an argument vector, recognises options from a
// caller-supplied table of SOption rows, attaches their arguments and moves
// every non-option word to the end of the vector, where it is handed back
// as the list of files (FileCount / Files). The vector is modified in
// place: words are reordered, an "=" that joins an argument is overwritten
// with a terminating zero, and a leading '/' of a slash option becomes '-'.
// The parser owns none of the strings.
//
// The template is instantiated for char inside the library (CSimpleOpt).
#ifndef DOROVODOZ_UTIL_SIMPLE_OPT_H
#define DOROVODOZ_UTIL_SIMPLE_OPT_H

#include "dorovodoz/export.h"

// Argument type of an option row.
enum ESOArgType {
    ARG_NONE = 0,      // takes no argument
    ARG_SEPARATE = 1,  // requires an argument in the next word
    ARG_JOINED = 2,    // requires an argument after "=" (or joined, with OPTF_SHORT_ARG)
    ARG_OPTIONAL = 3   // may have a joined argument
};

// Parser flags.
enum ESOFlags {
    OPTF_EXACT = 0x01,      // only exact option texts are recognised (no prefixes)
    OPTF_NO_SLASH = 0x02,   // a leading '/' is not accepted in place of '-'
    OPTF_SHORT_ARG = 0x04,  // "-cVALUE" is option "-c" (type 2 or 3) with argument VALUE
    OPTF_CLUMP = 0x08,      // "-abc" that is no option means "-a", "-b", "-c"
    OPTF_USE_ALL = 0x10,    // start at the first word instead of the second
    OPTF_NO_ERROR = 0x20    // unknown words are files; unknown clump letters are skipped
};

// Error of the last Next step.
enum _ESOError {
    OPTERR_NONE = 0,
    OPTERR_INVALID = -1,           // the word is no known option
    OPTERR_AMBIGUOUS = -2,         // the word is a prefix of several options equally well
    OPTERR_UNEXPECTED_ARG = -3,    // argument given to an option that takes none
    OPTERR_ARG_NOT_SEPARATE = -4,  // a separate-argument option was given "=value"
    OPTERR_MISSING_ARG = -5        // required argument missing, or such an option in a clump
};

template <class SOCHAR>
class DOROVODOZ_API CSimpleOptTempl {
public:
    // One row of an option table. The table ends at the first row whose id
    // is negative (conventionally {-1, nullptr, ARG_NONE}).
    struct SOption {
        int id;              // reported by OptionId
        const SOCHAR* text;  // the option as written, dashes included ("-i")
        int argType;         // an ESOArgType value
    };

    CSimpleOptTempl();
    CSimpleOptTempl(int argc, SOCHAR** argv, const SOption* options, int flags = 0);
    CSimpleOptTempl(const CSimpleOptTempl& other);
    CSimpleOptTempl& operator=(const CSimpleOptTempl& other);

    // Resets the parser for a new vector. A negative count or a null vector
    // with a positive count leaves the parser with no words and returns false.
    bool Init(int argc, SOCHAR** argv, const SOption* options, int flags = 0);

    // Advances to the next option; false when the words are exhausted.
    bool Next();

    // Results of the last Next.
    _ESOError LastError() const { return m_nLastError; }
    int OptionId() const { return m_nOptionId; }
    const SOCHAR* OptionText() const { return m_pszOptionText; }
    SOCHAR* OptionArg() const { return m_pszOptionArg; }

    // The words moved to the end, valid once Next has returned false.
    int FileCount() const { return m_argc - m_nLastArg; }
    SOCHAR** Files() const { return m_argv ? m_argv + m_nLastArg : nullptr; }

    // ShowUsage prints the converter's usage line to standard output.
    // ShowFiles expands the words into one list (skipping "." and "..",
    // keeping unmatched words) and prints "file N: 'name'" lines; a failed
    // expansion prints "Error expanding wildcards" to standard error.
    // Test parses the words with the converter's table (exact matches only),
    // prints each option, or the usage line for id 0 (result 0), or the
    // first invalid one (result 1), then the files; the result is argc.
    static void ShowUsage();
    static void ShowFiles(int argc, SOCHAR** argv);
    static int Test(int argc, SOCHAR** argv);

private:
    bool NextClumped();
    int LookupOption(const SOCHAR* word, bool exactOnly = false) const;
    static int CalcMatch(const SOCHAR* optionText, const SOCHAR* word);
    static SOCHAR* FindEquals(SOCHAR* word);
    bool PrepareArg(SOCHAR* word) const;
    void ShuffleArg(int start, int count);
    bool HasFlag(int flag) const { return (m_nFlags & flag) == flag; }

    const SOption* m_rgOptions;
    int m_nFlags;
    int m_nOptionIdx;   // index where the current step began
    int m_nOptionId;    // id of the current option, -1 when none
    int m_nNextOption;  // index of the next word to process
    int m_nLastArg;     // words from here to the end are files
    int m_argc;
    SOCHAR** m_argv;
    const SOCHAR* m_pszOptionText;
    SOCHAR* m_pszOptionArg;
    SOCHAR* m_pszClump;   // next letter of a clump, or null
    SOCHAR m_szShort[3];  // "-" plus one letter
    _ESOError m_nLastError;
};

extern template class CSimpleOptTempl<char>;

typedef CSimpleOptTempl<char> CSimpleOpt;
typedef CSimpleOpt::SOption SOption;

// The converter's option table (used by CSimpleOpt::Test), ending with id -1:
// 0 "-?", 0 "-h", 1 "-v", 2 "-s", 3 "-t", 4 "-x", 5 "-l" (no argument),
// 6 "-i", 7 "-o" (argument in the next word).
DOROVODOZ_API const SOption* TraceletOptionTable();

// The converter's usage line, newline included, as ShowUsage prints it.
DOROVODOZ_API const char* TraceletUsageLine();

#endif
