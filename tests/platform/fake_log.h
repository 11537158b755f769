// Reading what tests/platform/fake_tool.cpp recorded.
#pragma once
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_server.h"

namespace qmk::testing {

// The stand-in's log: its name, then its arguments, a line each.
inline std::vector<std::string> fakeToolLog(const std::string& log) {
    std::vector<std::string> lines;
    std::string text = readFile(log);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// The same once it has at least `lines` lines (a detached start writes it
// later), or after a minute: a busy machine can be slow to start the tool.
inline std::vector<std::string> waitForFakeToolLog(const std::string& log, std::size_t lines) {
    for (int i = 0; i < 2400 && fakeToolLog(log).size() < lines; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return fakeToolLog(log);
}

}  // namespace qmk::testing
