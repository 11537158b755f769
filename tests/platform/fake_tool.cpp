// A stand-in for the programs the platform layer starts (browsers, the file
// manager, PowerShell, tesseract). It appends its own name and each argument
// on a line of its own to the file QMK_FAKE_LOG names, writes QMK_FAKE_OUT
// to standard output (a text stream: on Windows each line ends in CR LF, as
// the real programs' do) and ends with the status QMK_FAKE_EXIT gives. When
// QMK_FAKE_ENV names a variable, its value is logged too ("env NAME=value").
// When QMK_FAKE_SAVE names a file, it is copied where an argument's
// SaveFile('<path>') says, as the scan script's WIA image does; status 3
// when that path cannot be written. QMK_FAKE_SLEEP_MS keeps it running that
// long after its output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/process.h"

using namespace qmk;

int main(int argc, char** argv) {
    std::string self = argc > 0 ? argv[0] : "";
    self = self.substr(self.find_last_of("/\\") == std::string::npos ? 0 : self.find_last_of("/\\") + 1);
    if (auto log = platform::getEnv("QMK_FAKE_LOG")) {
        std::ofstream out(platform::fsPath(*log), std::ios::binary | std::ios::app);
        out << "program " << self << "\n";
        for (const auto& a : platform::programArguments(argc, argv)) out << "arg " << a << "\n";
        if (auto name = platform::getEnv("QMK_FAKE_ENV"))
            out << "env " << *name << "=" << platform::getEnv(*name).value_or("(unset)") << "\n";
    }
    if (auto source = platform::getEnv("QMK_FAKE_SAVE")) {
        static constexpr std::string_view kSave = "SaveFile('";
        for (const auto& a : platform::programArguments(argc, argv)) {
            std::size_t i = a.find(kSave);
            if (i == std::string::npos) continue;
            std::string target;
            for (i += kSave.size(); i < a.size(); ++i) {
                if (a[i] == '\'' && (i + 1 == a.size() || a[++i] != '\'')) break;  // '' is a quote
                target.push_back(a[i]);
            }
            std::ifstream in(platform::fsPath(*source), std::ios::binary);
            std::ofstream out(platform::fsPath(target), std::ios::binary);
            if (!in || !out || !(out << in.rdbuf())) return 3;
        }
    }
    if (auto text = platform::getEnv("QMK_FAKE_OUT")) std::fwrite(text->data(), 1, text->size(), stdout);
    if (auto ms = platform::getEnv("QMK_FAKE_SLEEP_MS")) {
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms->c_str())));
    }
    auto code = platform::getEnv("QMK_FAKE_EXIT");
    return code ? std::atoi(code->c_str()) : 0;
}
