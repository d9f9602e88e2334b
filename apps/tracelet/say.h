// tracelet's messages: "tracelet: PATH: what happened" on standard error.
#ifndef TRACELET_SAY_H
#define TRACELET_SAY_H

#include <cstdio>
#include <string>

inline void Say(const std::string& path, const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "tracelet: %s: %s\n", path.c_str(), what.c_str());
}

#endif
