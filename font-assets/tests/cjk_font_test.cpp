// The CJK font search: what it takes, what it passes over, and what it costs at worst.
#include "font_assets/cjk_font.hpp"

#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "font_assets/fonts.hpp"
#include "gui/font_set.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The folder tests build throwaway trees, write real or damaged font data into them, and run the
// search on explicit roots only. Two different embedded Inter faces stand in for the CJK font, so
// comparing the loaded bytes shows which file won. The other tests call the signature check, the
// bounded decoder, the system collection and the shared accessor directly. The bomb test forks a
// child and reads its result back through a pipe.
Bytes bytes_of(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

Bytes brotli_compress(const Bytes& in) {
    Bytes out(BrotliEncoderMaxCompressedSize(in.size()) + 64);
    // In: the capacity of out. Back: the number of bytes written, to which out is then cut.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(), in.data(), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

// `total` zero bytes compressed as a stream, never held whole.
Bytes brotli_zeros(std::size_t total) {
    BrotliEncoderState* s = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(s, BROTLI_PARAM_QUALITY, 1);
    // One block of 1 MiB is fed again and again, so memory holds that block and the compressed
    // output, whatever the total.
    const Bytes zeros(1 << 20, 0);
    Bytes out;
    std::uint8_t buffer[1 << 16];
    std::size_t fed = 0;
    for (;;) {
        // The last pass feeds only what remains: for a total of 2.5 MiB, fed is 2 MiB on the third
        // pass and avail_in becomes 0.5 MiB. A total of 0 goes straight to FINISH with no input.
        const bool last = fed + zeros.size() >= total;
        std::size_t avail_in = last ? total - fed : zeros.size();
        const std::uint8_t* next_in = zeros.data();
        const BrotliEncoderOperation op = last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
        // Input used up is not enough to stop: the encoder may still hold output, and on the last
        // pass it must also report the stream finished, or the end of the stream would be lost.
        while (avail_in > 0 || (last && !BrotliEncoderIsFinished(s)) || BrotliEncoderHasMoreOutput(s)) {
            std::size_t avail_out = sizeof buffer;
            std::uint8_t* next_out = buffer;
            BrotliEncoderCompressStream(s, op, &avail_in, &next_in, &avail_out, &next_out, nullptr);
            // The encoder has moved next_out past what it wrote, so this range is exactly the new
            // bytes and is empty when it wrote none.
            out.insert(out.end(), buffer, next_out);
        }
        fed += zeros.size();
        if (last) break;
    }
    BrotliEncoderDestroyInstance(s);
    return out;
}

void write_file(const fs::path& path, const Bytes& bytes, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the data is on file before
    // the mode changes. Opening it truncates, so a second write to the same path replaces the
    // first.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    // Set explicitly, so the file's mode does not depend on the umask of whoever runs the tests.
    fs::permissions(path, perms);
}

// A private folder that lives as long as the object. The search refuses folders that others may
// write, so the root is limited to its owner.
class TempTree {
public:
    TempTree() {
        // mkdtemp writes the unique name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/cjk-search-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::permissions(root_, fs::perms::owner_all);
    }
    ~TempTree() {
        // The error_code overload reports a failed removal here instead of throwing from a
        // destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

// The other three sources stay empty, so when the roots yield nothing the result is an empty font
// and not a fallback. The tests that expect empty() depend on this.
font_assets::CjkSources only_roots(std::vector<fs::path> roots) {
    return {std::move(roots), {}, {}, {}};
}

// Long enough to pass a length check, but it matches no accepted signature. It has static lifetime
// because a span to it is placed in CjkSources further down.
const Bytes kNotFont(4096, 0x5A);

TEST(CjkFontSearch, FontSignaturesAreRecognised) {
    struct Case {
        Bytes bytes;
        bool font;
    };
    // Data needs at least 12 bytes and one of four signatures. The 11-byte case has a good
    // signature and fails on length alone; the wOFF case has the length and fails on its
    // signature.
    const Case cases[] = {
        {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{'t', 'r', 'u', 'e', 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{'t', 't', 'c', 'f', 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {{'t', 't', 'c', 'f', 0, 0, 0, 0, 0, 0, 0}, false},  // 11 bytes
        {{'w', 'O', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(font_assets::is_font_data(c.bytes), c.font) << c.bytes.size();
}

TEST(CjkFontSearch, ABadCompressedFileYieldsToThePlainFontBesideIt) {
    const Bytes plain = bytes_of(font_assets::inter_regular());
    struct Case {
        const char* what;
        Bytes compressed;
    };
    // The failures occur at different stages: the first and third do not decompress, while the
    // second decompresses cleanly and can be turned down only by checking that the result is a
    // font.
    const Case cases[] = {
        {"not Brotli", kNotFont},
        {"Brotli of something else", brotli_compress(kNotFont)},
        {"truncated Brotli", [&] {
             // Half of a good stream starts out valid; the decoder then wants more input when none
             // is left, which counts as failure.
             Bytes b = brotli_compress(plain);
             b.resize(b.size() / 2);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        write_file(tree.root() / "fonts" / font_assets::kCjkFileCompressed, c.compressed);
        write_file(tree.root() / "fonts" / font_assets::kCjkFilePlain, plain);
        const font_assets::CjkFont font = font_assets::load_cjk_font(only_roots({tree.root()}));
        ASSERT_FALSE(font.empty());
        EXPECT_EQ(*font.bytes, plain);
        // A font found under a root carries no family name; the system collection does, because
        // one of its several faces has to be chosen.
        EXPECT_TRUE(font.face_family.empty());
    }
}

TEST(CjkFontSearch, SubfoldersAndFoldersAboveAreSearchedInOrder) {
    const Bytes regular = bytes_of(font_assets::inter_regular());
    const Bytes medium = bytes_of(font_assets::inter_medium());
    TempTree tree;
    // Five levels below the root, which itself is the only folder with a font at first.
    const fs::path deep = tree.root() / "a" / "b" / "c" / "d" / "e";
    fs::create_directories(deep);
    // Five folders up from `deep` is the tree's root: still searched; a sixth would not be.
    write_file(tree.root() / "fonts" / font_assets::kCjkFilePlain, regular);
    EXPECT_EQ(*font_assets::load_cjk_font(only_roots({deep})).bytes, regular);
    // From f the root is six folders up, one beyond the reach of the walk, so the same font is no
    // longer found.
    fs::create_directories(deep / "f");
    EXPECT_TRUE(font_assets::load_cjk_font(only_roots({deep / "f"})).empty());
    // Nearer folders win, and an earlier subfolder name wins within a folder.
    write_file(deep / "resources" / "fonts" / font_assets::kCjkFilePlain, medium);
    EXPECT_EQ(*font_assets::load_cjk_font(only_roots({deep})).bytes, medium);
    write_file(deep / "share" / "morvek-software" / "fonts" / font_assets::kCjkFileCompressed,
               brotli_compress(regular));
    // The medium face is still in resources/fonts and would win if this new subfolder were skipped
    // or tried later, so getting regular back proves the order.
    EXPECT_EQ(*font_assets::load_cjk_font(only_roots({deep})).bytes, regular);
}

TEST(CjkFontSearch, FoldersAndFilesOthersMayWriteAreNotTrusted) {
    const Bytes plain = bytes_of(font_assets::inter_regular());
    const auto all = fs::perms::all;
    {
        SCOPED_TRACE("world-writable font folder");
        TempTree tree;
        write_file(tree.root() / "fonts" / font_assets::kCjkFilePlain, plain);
        // Only the folder is opened up; the file inside keeps its owner-only mode, so the refusal
        // comes from the folder.
        fs::permissions(tree.root() / "fonts", all);
        EXPECT_TRUE(font_assets::load_cjk_font(only_roots({tree.root()})).empty());
    }
    {
        SCOPED_TRACE("world-writable folder ends the walk upward");
        TempTree tree;
        write_file(tree.root() / "fonts" / font_assets::kCjkFilePlain, plain);
        fs::create_directories(tree.root() / "open" / "inner");
        fs::permissions(tree.root() / "open", all);
        // The walk goes from inner to open and stops there, so it never reaches the good font in
        // the root's fonts folder.
        EXPECT_TRUE(font_assets::load_cjk_font(only_roots({tree.root() / "open" / "inner"})).empty());
        // The counter-check: with only this mode put back, the same start finds the font two
        // folders up.
        fs::permissions(tree.root() / "open", fs::perms::owner_all);
        EXPECT_FALSE(font_assets::load_cjk_font(only_roots({tree.root() / "open" / "inner"})).empty());
    }
    {
        SCOPED_TRACE("world-writable file");
        TempTree tree;
        write_file(tree.root() / "fonts" / font_assets::kCjkFilePlain, plain, all);
        EXPECT_TRUE(font_assets::load_cjk_font(only_roots({tree.root()})).empty());
    }
    // The write bit for others disqualifies a file even when root owns it; without that bit, root
    // and the current user are both accepted owners.
    EXPECT_FALSE(font_assets::is_trusted_owner_and_mode(0, 0644 | S_IWOTH));
    EXPECT_TRUE(font_assets::is_trusted_owner_and_mode(0, 0755));
    EXPECT_TRUE(font_assets::is_trusted_owner_and_mode(::geteuid(), 0644));
    // In a run that is not root's, the effective user id plus one is neither root nor the current
    // user.
    if (::geteuid() != 0) {
        EXPECT_FALSE(font_assets::is_trusted_owner_and_mode(::geteuid() + 1, 0644));
    }
}

TEST(CjkFontSearch, OversizedFilesAreNotRead) {
    TempTree tree;
    Bytes big = bytes_of(font_assets::inter_regular());
    // Growing the vector appends zeros and leaves the font's signature in place, so size is the
    // only thing wrong with the file.
    big.resize(font_assets::kMaxFontFileBytes + 1);
    write_file(tree.root() / "fonts" / font_assets::kCjkFilePlain, big);
    EXPECT_FALSE(font_assets::read_font_file(tree.root() / "fonts" / font_assets::kCjkFilePlain));
    // The limit is inclusive: a file of exactly kMaxFontFileBytes is read, one byte more is not.
    big.resize(font_assets::kMaxFontFileBytes);
    write_file(tree.root() / "fonts" / font_assets::kCjkFilePlain, big);
    EXPECT_TRUE(font_assets::read_font_file(tree.root() / "fonts" / font_assets::kCjkFilePlain));
}

TEST(CjkFontSearch, ABrotliBombFailsWithinBoundedMemory) {
    const Bytes bomb = brotli_zeros(std::size_t{80} << 20);
    // Confirms that the input really is a bomb: 80 MiB of zeros must shrink to under 100 KiB.
    EXPECT_LT(bomb.size(), std::size_t{100} << 10);
    // Measured in a child so the peak is the decode's own, not this test program's history.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        const bool decoded = font_assets::decode_brotli_font(bomb).has_value();
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        // ru_maxrss is a high-water mark, so the difference is how far the decode raised the peak.
        // The value -1 tells the parent that decoding succeeded, which is the failure case here.
        const long grown_kib = decoded ? -1 : after.ru_maxrss - before.ru_maxrss;
        [[maybe_unused]] auto n = ::write(pipe_fds[1], &grown_kib, sizeof grown_kib);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    long grown_kib = -2;
    // The parent has closed its own write end, so a child that dies early gives end of file and a
    // failed assertion here, not an endless wait.
    ASSERT_EQ(::read(pipe_fds[0], &grown_kib, sizeof grown_kib), static_cast<ssize_t>(sizeof grown_kib));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_GE(grown_kib, 0) << "the bomb decoded";
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // A sanitizer's shadow memory grows with every byte touched: the peak is not ours to judge.
    GTEST_SKIP() << "peak memory is not measured under a sanitizer (" << grown_kib << " KiB grown)";
#endif
    // 100 MiB, as Linux reports ru_maxrss in KiB. The bomb was refused, so the cap lies below 80
    // MiB, and this leaves room for one such buffer and the decoder's window.
    EXPECT_LT(grown_kib, 100 * 1024);
}

TEST(CjkFontSearch, TheSystemCollectionGivesItsSimplifiedChineseFace) {
    if (!fs::exists(font_assets::kSystemCjkFile)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
    // With no roots and built-in data that cannot decode, only the system file can supply a font.
    const font_assets::CjkSources sources{{}, std::span<const std::uint8_t>(kNotFont), fs::path(font_assets::kSystemCjkFile),
                                          std::string(font_assets::kSystemCjkFamily)};
    const font_assets::CjkFont font = font_assets::load_cjk_font(sources);
    ASSERT_FALSE(font.empty());
    EXPECT_EQ(font.face_family, "Noto Sans CJK SC");
    // The toolkit opens the face by that name: the SC face, not the collection's first (Japanese).
    gui::testing::UiHarness h;
    gui::FontDefinitions defs = gui::FontDefinitions::defaults();
    defs.add("cjk", gui::FontData{font.bytes, 0, font.face_family}, gui::kProportional, gui::FontPriority::Last);
    h.ctx().set_fonts(std::move(defs));
    h.run([](gui::Ui&) {});
    auto& fonts = h.ctx().fonts();
    ASSERT_TRUE(fonts.problems().empty()) << fonts.problems().front();
    // The font was added with the lowest priority, so it is the last source.
    EXPECT_EQ(fonts.source_family(fonts.source_count() - 1), "Noto Sans CJK SC");
}

TEST(CjkFontSearch, EightThreadsShareOneLoad) {
    // Sized before the threads start and never resized, so each thread can write its own slot
    // without a lock.
    std::vector<const font_assets::CjkFont*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &font_assets::cjk_font_bytes(); });
    for (auto& t : threads) t.join();
    // Addresses are compared, not contents: eight separate loads of equal bytes would give eight
    // entries.
    const std::set<const font_assets::CjkFont*> distinct(seen.begin(), seen.end());
    ASSERT_EQ(distinct.size(), 1u);
    ASSERT_FALSE(seen[0]->empty());
    EXPECT_TRUE(font_assets::is_font_data(*seen[0]->bytes));
}

}  // namespace
