// The native file dialogs of the program and the plug-in, shown by Debian's `zenity` as a child
// process (started from an argument vector, never through a shell), so no toolkit of our own has
// to run a second event loop. Each call blocks the calling (non-UI) thread until the user answers
// or the stop token is set; a stop ends the child and answers as dismissed.
//
//   ZenityFileDialogs dialogs;
//   dialogs.set_parent_window(window_id);   // optional: modal over the program's window
//   auto chosen = dialogs.save_file("Tessaly", {"wav", "wav"}, "Tessaly.wav", stop);
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player_kit/app/file_dialog.hpp"

namespace player_kit {

enum class ZenityDialogKind : std::uint8_t { Open, Save, Folder };

struct ZenityDialogRequest {
    ZenityDialogKind kind = ZenityDialogKind::Open;
    std::string title;
    FileDialogFilter filter;     // not used for folders
    std::string default_name;    // save only
    std::optional<std::uint64_t> parent_window;  // an X11 window id
};

// The argument vector, program name first.
std::vector<std::string> zenity_arguments(const ZenityDialogRequest& request);

// How zenity ended, as the dialog's answer: exit 0 is the path it printed (less its trailing line
// feed), 1 is dismissed, anything else a failure text.
FileDialogResult zenity_answer(int wait_status, std::string_view printed);

class ZenityFileDialogs final : public FileDialogs {
public:
    // `program` is looked up on PATH unless it contains a slash.
    explicit ZenityFileDialogs(std::string program = "zenity") : program_(std::move(program)) {}

    // 0 clears it. Read when a dialog opens.
    void set_parent_window(std::uint64_t window) { parent_.store(window, std::memory_order_relaxed); }
    std::uint64_t parent_window() const { return parent_.load(std::memory_order_relaxed); }

    FileDialogResult open_file(std::string_view title, const FileDialogFilter& filter, std::stop_token stop) override;
    FileDialogResult save_file(std::string_view title, const FileDialogFilter& filter, std::string_view default_name,
                               std::stop_token stop) override;
    FileDialogResult pick_folder(std::string_view title, std::stop_token stop) override;

private:
    FileDialogResult run(ZenityDialogRequest request, std::stop_token stop);

    std::string program_;
    std::atomic<std::uint64_t> parent_{0};
};

// A VST3 bundle on Linux is a folder: the insert commands pick a folder and accept it only when
// its name ends in ".vst3". Anything else answers as an error naming the folder.
FileDialogResult pick_vst3_bundle(FileDialogs& dialogs, std::string_view title, std::stop_token stop);

}  // namespace player_kit
