// A temporary Pelmora preset folder for the walk's tests: PELMORA_DATA_HOME points at a fresh
// folder below which "Morvek Software/Pelmora/presets" exists; the old value comes back and the
// tree is removed when the fixture ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "companion_programs/preset_folder.hpp"

namespace companion_programs::testing {

class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~EnvironmentVariable() { set(old_); }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// A document that lists and converts, named `name`, padded with trailing spaces to `size` bytes
// when `size` is larger than the document.
inline std::string preset_text(std::string_view name, std::size_t size = 0) {
    std::string text = R"({"schemaVersion":1,"name":")" + std::string(name) +
                       R"(","modules":{},"master":{"level_db":0,"limiter":true}})";
    if (text.size() < size) text.resize(size, ' ');
    return text;
}

class PresetTree : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "companion-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "Morvek Software" / "Pelmora" / "presets";
        std::filesystem::create_directories(folder_);
        home_.emplace("PELMORA_DATA_HOME", root_.string());
    }
    void TearDown() override {
        home_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    void write(const std::string& name, std::string_view bytes) const {
        std::ofstream out(folder_ / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << name;
    }

    // The user entries of a listing, without the factory ones.
    static std::vector<ProgramEntry> user_entries() {
        std::atomic<bool> cancel{false};
        std::vector<ProgramEntry> entries;
        list_preset_folder(CompanionProduct::Pelmora, cancel, entries);
        return entries;
    }

    std::filesystem::path root_;
    std::filesystem::path folder_;
    std::optional<EnvironmentVariable> home_;
};

// The digest as the system's sha256sum prints it, as bytes: an oracle apart from our hashing.
inline PresetDigest sha256sum_of(const std::filesystem::path& file) {
    PresetDigest digest{};
    const std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "sha256sum did not start";
        return digest;
    }
    char hex[65] = {};
    const bool read = std::fread(hex, 1, 64, pipe) == 64;
    ::pclose(pipe);
    if (!read) ADD_FAILURE() << "sha256sum printed no digest";
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return digest;
}

}  // namespace companion_programs::testing
