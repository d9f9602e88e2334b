// The well tasks the exchange formats know by name.
#ifndef DOROVODOZ_SRC_EXCHANGE_TASKS_H
#define DOROVODOZ_SRC_EXCHANGE_TASKS_H

#include <string>

#include "exchange_text.h"

namespace dz::exchange {

enum class TaskKind { Unknown, Standard, Ntc, Other };

// How a document spells the three.
inline constexpr const char* kUnknownTask = "Unknown";
inline constexpr const char* kStandardTask = "Standard";
inline constexpr const char* kNtcTask = "NTC";

// The kind of a task word, letter case aside: "unknown", "standard", "ntc"
// or "no template control"; any other word (the empty one too) is Other.
inline TaskKind KindOfTask(const std::string& task) {
    const std::string word = Lower(task);
    if (word == "unknown") return TaskKind::Unknown;
    if (word == "standard") return TaskKind::Standard;
    if (word == "ntc" || word == "no template control") return TaskKind::Ntc;
    return TaskKind::Other;
}

}  // namespace dz::exchange

#endif
