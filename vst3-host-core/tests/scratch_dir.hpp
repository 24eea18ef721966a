// A fresh folder per test under the system's temporary folder, removed afterwards.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

// `root_` is empty until SetUp has run, so a derived fixture that overrides SetUp must call this
// one before it uses the folder.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("tessaly-vst3-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a killed run with the same process id and test name may have left.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ignored;
        // A test may have taken away its own rights to the folder; the owner's are added back so
        // that it can be removed.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path folder(const std::filesystem::path& relative) const {
        std::filesystem::create_directories(root_ / relative);
        return root_ / relative;
    }
    std::filesystem::path file(const std::filesystem::path& relative,
                               const std::string& bytes = "x") const {
        std::filesystem::create_directories((root_ / relative).parent_path());
        // The temporary stream is closed at the end of this statement, so the bytes are written
        // before the path is returned.
        std::ofstream(root_ / relative, std::ios::binary) << bytes;
        return root_ / relative;
    }

private:
    std::filesystem::path root_;
};
