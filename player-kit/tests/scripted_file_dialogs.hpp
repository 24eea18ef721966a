// FileDialogs doubles for tests: one answers from a script in call order and records every call,
// the other stays open until released or stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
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

// A dialog that stays open until released or stopped, and says when it has opened. Stopped, it
// answers as dismissed.
class HeldFileDialogs final : public FileDialogs {
public:
    FileDialogResult answer = std::optional<std::filesystem::path>{};
    bool throw_instead = false;  // set before the dialog opens

    // False when no dialog opened before the deadline.
    bool wait_open(std::chrono::seconds deadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return open_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    FileDialogResult open_file(std::string_view, const FileDialogFilter&, std::stop_token stop) override {
        return hold(stop);
    }
    FileDialogResult save_file(std::string_view, const FileDialogFilter&, std::string_view,
                               std::stop_token stop) override {
        return hold(stop);
    }
    FileDialogResult pick_folder(std::string_view, std::stop_token stop) override { return hold(stop); }

private:
    FileDialogResult hold(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        open_ = true;
        changed_.notify_all();
        if (throw_instead) throw std::runtime_error("dialog broke");
        changed_.wait(lock, stop, [&] { return released_; });
        if (stop.stop_requested()) return std::optional<std::filesystem::path>{};
        return answer;
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = false, released_ = false;
};

}  // namespace player_kit::testing
