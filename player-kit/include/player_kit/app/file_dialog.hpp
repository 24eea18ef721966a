// The native file dialogs the file actions and the insert commands show. The program and the
// plug-in use one implementation (a helper process); tests script the answers.
//
//   auto chosen = dialogs.save_file("Tessaly", {"vantle", "vantle"}, "Tessaly.vantle", stop);
//   if (!chosen) report(chosen.error());      // the dialog could not be shown
//   else if (!*chosen) cancelled();           // dismissed
//   else write_to(**chosen);
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace player_kit {

// Exactly one filter: its name and its only extension (without the full stop).
struct FileDialogFilter {
    std::string name;
    std::string extension;
    bool operator==(const FileDialogFilter&) const = default;
};

// A chosen path, no value when the dialog was dismissed, or the text of the failure to show it.
using FileDialogResult = std::expected<std::optional<std::filesystem::path>, std::string>;

// Each call blocks its (non-UI) thread until the user answers. A stop request ends the dialog
// and answers as dismissed.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual FileDialogResult open_file(std::string_view title, const FileDialogFilter& filter,
                                       std::stop_token stop) = 0;
    virtual FileDialogResult save_file(std::string_view title, const FileDialogFilter& filter,
                                       std::string_view default_name, std::stop_token stop) = 0;
    virtual FileDialogResult pick_folder(std::string_view title, std::stop_token stop) = 0;
};

}  // namespace player_kit
