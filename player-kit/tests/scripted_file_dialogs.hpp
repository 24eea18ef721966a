// A FileDialogs double for tests: answers from a script in call order and records every call.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "player_kit/app/file_dialog.hpp"

namespace player_kit::testing {

struct DialogCall {
    std::string kind;  // "open", "save" or "folder"
    std::string title;
    FileDialogFilter filter;
    std::string default_name;
    bool operator==(const DialogCall&) const = default;
};

class ScriptedFileDialogs final : public FileDialogs {
public:
    void answer(FileDialogResult result) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(result));
    }
    std::vector<DialogCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    FileDialogResult open_file(std::string_view title, const FileDialogFilter& filter, std::stop_token) override {
        return next({"open", std::string(title), filter, {}});
    }
    FileDialogResult save_file(std::string_view title, const FileDialogFilter& filter, std::string_view default_name,
                               std::stop_token) override {
        return next({"save", std::string(title), filter, std::string(default_name)});
    }
    FileDialogResult pick_folder(std::string_view title, std::stop_token) override {
        return next({"folder", std::string(title), {}, {}});
    }

private:
    // An unscripted call answers as dismissed.
    FileDialogResult next(DialogCall call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        if (answers_.empty()) return std::optional<std::filesystem::path>{};
        FileDialogResult result = std::move(answers_.front());
        answers_.pop_front();
        return result;
    }

    mutable std::mutex mutex_;
    std::deque<FileDialogResult> answers_;
    std::vector<DialogCall> calls_;
};

}  // namespace player_kit::testing
