/*
 * Finds the bytes of a CJK font by trying several sources in a fixed order and stopping at the
 * first that passes every check. Folder searches climb from each root and hand candidate files to
 * one reader, which checks, loads and if needed unpacks them. A source that fails yields nothing
 * and the search moves on. The result sits in a shared, constant buffer that is kept for the life
 * of the process.
 */
#include "font_assets/cjk_font.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "font_assets/fonts.hpp"

namespace font_assets {

namespace fs = std::filesystem;

bool is_font_data(std::span<const std::uint8_t> bytes) {
    // The signature comparison below reads four bytes, so short or empty input has to leave first.
    if (bytes.size() < 12) return false;
    static constexpr std::uint8_t kSignatures[4][4] = {
        {0x00, 0x01, 0x00, 0x00}, {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}, {'t', 't', 'c', 'f'}};
    return std::any_of(std::begin(kSignatures), std::end(kSignatures),
                       [&](const std::uint8_t(&s)[4]) { return std::memcmp(bytes.data(), s, 4) == 0; });
}

std::optional<std::vector<std::uint8_t>> decode_brotli_font(std::span<const std::uint8_t> compressed) {
    auto out = decompress_brotli(compressed, kMaxDecompressedBytes);
    if (!out || !is_font_data(*out)) return std::nullopt;
    return out;
}

bool is_trusted_owner_and_mode(unsigned owner, unsigned mode) {
    const bool owner_ok = owner == 0 || owner == static_cast<unsigned>(::geteuid());
    return owner_ok && (mode & S_IWOTH) == 0;
}

bool is_trusted_path(const fs::path& path) {
    struct stat st {};
    // stat follows symbolic links, so the target is what gets judged. A path that cannot be
    // examined counts as not trusted.
    if (::stat(path.c_str(), &st) != 0) return false;
    return is_trusted_owner_and_mode(st.st_uid, st.st_mode);
}

namespace {

// Closes its descriptor on every return path of the reader. Copying is deleted because two owners
// would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The checks run on the opened file, so a file swapped in after a path check is still judged.
std::optional<std::vector<std::uint8_t>> read_trusted_file(const fs::path& path) {
    // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; the regular file
    // check then rejects the pipe.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (!is_trusted_owner_and_mode(st.st_uid, st.st_mode)) return std::nullopt;
    // The size is tested before it becomes a vector length, so a negative or oversized value never
    // reaches the allocation.
    if (st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > kMaxFontFileBytes) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A read may return fewer bytes than asked, so the loop continues from where the last one
        // ended.
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // a file that shrank while read is not used
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_font_file(const fs::path& path) {
    auto bytes = read_trusted_file(path);
    if (!bytes) return std::nullopt;
    if (path.extension() == ".br") return decode_brotli_font(*bytes);
    if (!is_font_data(*bytes)) return std::nullopt;
    return bytes;
}

namespace {

void add_root(std::vector<fs::path>& roots, const fs::path& file) {
    std::error_code ec;
    // Resolving links makes two routes to the same folder compare equal, so the folder is searched
    // once, and the walk upwards follows its real parents.
    const fs::path folder = fs::weakly_canonical(file, ec).parent_path();
    if (ec || folder.empty()) return;
    if (std::find(roots.begin(), roots.end(), folder) == roots.end()) roots.push_back(folder);
}

// Looks in one folder's font subfolders; the caller has judged the folder itself.
std::optional<std::vector<std::uint8_t>> search_folder(const fs::path& folder) {
    for (const std::string_view sub : kCjkSubfolders) {
        const fs::path dir = folder / sub;
        if (!is_trusted_path(dir)) continue;  // also covers a folder that does not exist
        for (const std::string_view name : {kCjkFileCompressed, kCjkFilePlain})
            if (auto bytes = read_font_file(dir / name)) return bytes;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> search_root(const fs::path& root) {
    fs::path folder = root;
    for (int step = 0; step < kMaxFolderWalk; ++step) {
        // Anyone could have planted a font in or above a folder others may write: stop there.
        if (!is_trusted_path(folder)) return std::nullopt;
        if (auto bytes = search_folder(folder)) return bytes;
        const fs::path parent = folder.parent_path();
        // The parent of / is / itself. From /opt/app/bin the walk visits that folder, /opt/app,
        // /opt and /, then ends here before using all its steps.
        if (parent == folder || parent.empty()) break;
        folder = parent;
    }
    return std::nullopt;
}

CjkFont make_font(std::vector<std::uint8_t> bytes, std::string family = {}) {
    return {std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), std::move(family)};
}

}  // namespace

std::vector<fs::path> cjk_search_roots() {
    std::vector<fs::path> roots;
    Dl_info info{};
    // Looking up the address of a function in this code names the module that contains it. In a
    // plugin that is the plugin's own file, not the host program.
    if (::dladdr(reinterpret_cast<void*>(&cjk_search_roots), &info) != 0 && info.dli_fname && *info.dli_fname)
        add_root(roots, info.dli_fname);
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) add_root(roots, exe);
    return roots;
}

CjkSources default_cjk_sources() {
    return {cjk_search_roots(), builtin_cjk_compressed(), fs::path(kSystemCjkFile), std::string(kSystemCjkFamily)};
}

CjkFont load_cjk_font(const CjkSources& sources) {
    // The roots are tried in order, so the module's folder wins over the executable's.
    for (const fs::path& root : sources.roots)
        if (auto bytes = search_root(root)) return make_font(std::move(*bytes));
    if (auto bytes = decode_brotli_font(sources.builtin_compressed)) return make_font(std::move(*bytes));
    // Only this source passes a family name, because a collection holds several faces and the
    // reader of the bytes must pick one.
    if (!sources.system_file.empty())
        if (auto bytes = read_font_file(sources.system_file)) return make_font(std::move(*bytes), sources.system_family);
    return {};
}

const CjkFont& cjk_font_bytes() {
    // The language runs this initialiser once even when threads race. An empty result is kept as
    // well, so a font installed later is not seen until the process restarts.
    static const CjkFont font = load_cjk_font(default_cjk_sources());
    return font;
}

}  // namespace font_assets
