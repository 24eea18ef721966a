// Reading exported MIDI bytes with a third-party reader: a Python script run by Debian's
// python3-mido. Debian's Python modules belong to the system interpreter, not to whatever
// python3 is on PATH.
//
//   TESSALY_REQUIRE_REFERENCE(mido_available(), kMidoWhat);
//   auto lines = read_with_mido(kScript, bytes);  // the script's output, one line each
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace player::testing {

inline constexpr const char* kPython = "/usr/bin/python3";
inline const std::string kMidoWhat = std::string(kPython) + " with the mido module";

inline bool mido_available() {
    const std::string probe = std::string(kPython) + " -c 'import mido' >/dev/null 2>&1";
    return std::filesystem::exists(kPython) && std::system(probe.c_str()) == 0;
}

// Runs `script` with the path of a file holding `bytes` as its one argument.
inline std::vector<std::string> read_with_mido(const char* script, const std::vector<std::uint8_t>& bytes) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tessaly-mido-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "read.py") << script; }
    std::ofstream(dir / "file.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string command =
        std::string(kPython) + " " + (dir / "read.py").string() + " " + (dir / "file.mid").string() + " 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << output;
    }
    fs::remove_all(dir);
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace player::testing
