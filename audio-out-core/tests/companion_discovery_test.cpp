/*
 * Checks how the companion plug-in for an instrument part is found, from the product tables
 * through the list of candidate paths to the scan itself. The path tests build real folders in a
 * TempTree, while a FakeInsertHost answers scans from a table and records which paths were probed.
 * Expectations therefore cover both the result and the work done to reach it. A search yields
 * either a plug-in descriptor or a small numeric code. The last two tests go through the threaded
 * entry point, which may refuse at once or deliver its result later through a receiver.
 */
#include "audio_out/insert/companion_discovery.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>

#include "fake_insert_host.hpp"
#include "support/ascii.hpp"

namespace audio_out {
namespace {

namespace fs = std::filesystem;
using player::session::PartRole;
using testing::FakeInsertHost;
using testing::pelmora_descriptor;

// The process id and the object's own address go into the folder name, so parallel test runs and
// several trees in one process don't collide. Paths handed out are dead once the tree is
// destroyed.
class TempTree {
public:
    TempTree() {
        root_ = fs::temp_directory_path() / ("insert-discovery-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(root_);
    }
    ~TempTree() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the test program.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Creates missing parents too and returns the full path. Everything it makes is a directory,
    // even one named like an archive, so a "bundle" in these tests is an empty folder with the
    // right name.
    fs::path dir(const fs::path& relative) const {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

const CompanionProductRow& pelmora() { return companion_product_row(CompanionProduct::Pelmora); }

TEST(CompanionDiscovery, RolesSelectTheirProductsAndRowsMatchTheRackTable) {
    EXPECT_EQ(companion_product_for_role(PartRole::Guitar), CompanionProduct::Pelmora);
    EXPECT_EQ(companion_product_for_role(PartRole::Bass), CompanionProduct::Brandeck);
    EXPECT_EQ(companion_product_for_role(PartRole::Keys), CompanionProduct::Sorvane);
    EXPECT_EQ(companion_product_for_role(PartRole::Drums), std::nullopt);
    for (auto product : {CompanionProduct::Pelmora, CompanionProduct::Brandeck, CompanionProduct::Sorvane}) {
        const CompanionProductRow& row = companion_product_row(product);
        EXPECT_EQ(row.product, product);
        // Ties the two spellings together: a display name such as "Pelmora" must lower-case to
        // exactly the row's id.
        EXPECT_EQ(support::ascii_lowercase(row.display_name), row.id);
        // The rack's own preset folder is named after the same display name.
        if (product != CompanionProduct::Sorvane) {
            // The location is optional, so the folder name is compared only where one is
            // available.
            auto location = companion_programs::companion_preset_location(product);
            if (location) {
                EXPECT_EQ(location->folder.parent_path().filename(), row.display_name);
            }
        }
    }
    EXPECT_TRUE(companion_product_row(CompanionProduct::Sorvane).instrument);
    EXPECT_FALSE(pelmora().instrument);
}

TEST(CompanionDiscovery, MatchesTheMakersVendorAndTheProductsNames) {
    struct Case {
        std::string_view vendor, name;
        bool matches;
    };
    // Case and outer spaces are ignored, but the double space inside "Morvek  Software" is not
    // collapsed. Both fields must match in full: neither the short "Morvek" nor the longer
    // "Pelmora Lite" passes.
    const Case cases[] = {
        {"Morvek Software", "Pelmora", true},
        {" MORVEK SOFTWARE ", "pelmora", true},
        {"Morvek  Software", "Pelmora", false},
        {"Morvek", "Pelmora", false},
        {"Morvek Software", "Pelmora Lite", false},
        {"Other Vendor", "Pelmora", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + "/" + std::string(c.name));
        EXPECT_EQ(matches_companion_product(pelmora(), c.vendor, c.name), c.matches);
    }
}

TEST(CompanionDiscovery, ListsCandidatesInOrderWithoutRepeats) {
    TempTree tree;
    const fs::path plugins = tree.dir("app/plugins");
    tree.dir("app/plugins/Pelmora.vst3");
    const fs::path root_a = tree.dir("vst3");
    tree.dir("vst3/Pelmora.vst3");
    tree.dir("vst3/Morvek Software/Pelmora.vst3");
    tree.dir("vst3/Morvek");  // a vendor folder without the bundle
    // The second root is the plugins folder again: its paths are listed once.
    const auto candidates = companion_candidates(pelmora(), plugins, {root_a, plugins, tree.root() / "absent"});
    // The plug-ins folder comes first, then each root followed by its bundle, its vendor folders
    // and the bundles in them. Only existing paths appear: "absent" adds nothing, and the bare
    // "Morvek" folder is listed without a bundle path below it.
    EXPECT_EQ(candidates, (std::vector<fs::path>{
                              plugins,
                              plugins / "Pelmora.vst3",
                              root_a,
                              root_a / "Pelmora.vst3",
                              root_a / "Morvek Software",
                              root_a / "Morvek Software" / "Pelmora.vst3",
                              root_a / "Morvek",
                          }));
}

TEST(CompanionDiscovery, ProbesOnlyBundlesAndTakesTheFirstQualifyingClass) {
    TempTree tree;
    FakeInsertHost host;
    host.plugins_folder = tree.dir("app/plugins");
    const fs::path own = tree.dir("app/plugins/Pelmora.vst3");
    const fs::path root = tree.dir("vst3");
    const fs::path other = tree.dir("vst3/Morvek/Pelmora.vst3");
    host.roots = {root};
    auto instrument = pelmora_descriptor(own);
    // Pelmora's row is not an instrument, so this class must be passed over by the automatic
    // search although its name, vendor and product id all fit.
    instrument.sub_categories = "Instrument|Synth";
    auto shouting = pelmora_descriptor(other);
    shouting.name = "pelmora";
    shouting.vendor = " MORVEK SOFTWARE ";
    host.bundles[own] = {instrument};
    host.bundles[other] = {shouting};

    const DiscoveryResult result = find_companion_plugin(host, pelmora(), std::nullopt, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<PluginDescriptor>(result));
    EXPECT_EQ(std::get<PluginDescriptor>(result), shouting);
    // The plain folders among the candidates are not probed. Own is scanned first and rejected,
    // which is why the search goes on to other.
    EXPECT_EQ(host.scanned, (std::vector<fs::path>{own, other}));

    // The user's own pick is taken as either class.
    host.scanned.clear();
    const DiscoveryResult picked = find_companion_plugin(host, pelmora(), own, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<PluginDescriptor>(picked));
    EXPECT_EQ(std::get<PluginDescriptor>(picked), instrument);
}

TEST(CompanionDiscovery, ResultCodesForEveryWayOfFindingNothing) {
    TempTree tree;
    // An empty setup leaves the host as it is. The probes field counts the paths that reached
    // scan_bundles, which separates a rejection before scanning from one after it.
    struct Case {
        std::string name;
        std::function<void(FakeInsertHost&)> setup;
        std::optional<fs::path> bundle;
        std::optional<DiscoveryHint> hint;
        std::uint8_t code;
        std::size_t probes;
    };
    const fs::path plugins = tree.dir("app/plugins");
    const fs::path own = tree.dir("app/plugins/Pelmora.vst3");
    // Code 2 means the host doesn't know its program path, 0 that there was no path to try, and 1
    // that something was there but did not qualify. The picked folder "Pelmora.zip" gives 1 with
    // no probe, while a wrong product id or hint gives 1 after one probe.
    const std::vector<Case> cases = {
        {"unknown program path", [](FakeInsertHost& h) { h.program.reset(); }, std::nullopt, std::nullopt, 2, 0},
        {"no candidate", [&](FakeInsertHost& h) { h.plugins_folder = tree.root() / "nowhere"; }, std::nullopt,
         std::nullopt, 0, 0},
        {"a picked path that is not a bundle", {}, tree.dir("Pelmora.zip"), std::nullopt, 1, 0},
        {"another maker's product id",
         [&](FakeInsertHost& h) {
             auto d = pelmora_descriptor(own);
             d.product_id = "brandeck";
             h.bundles[own] = {d};
         },
         std::nullopt, std::nullopt, 1, 1},
        {"a hint for another class",
         [&](FakeInsertHost& h) { h.bundles[own] = {pelmora_descriptor(own)}; }, std::nullopt,
         DiscoveryHint{"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "Morvek Software"}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeInsertHost host;
        host.plugins_folder = plugins;
        // Calling an empty std::function would throw, and the picked-path case has none.
        if (c.setup) c.setup(host);
        const DiscoveryResult result = find_companion_plugin(host, pelmora(), c.bundle, c.hint);
        ASSERT_TRUE(std::holds_alternative<std::uint8_t>(result));
        EXPECT_EQ(std::get<std::uint8_t>(result), c.code);
        EXPECT_EQ(host.scanned.size(), c.probes);
    }
}

// These codes have their own meaning: 1 for a role without a product, 0 for a saved insert of
// another maker.
TEST(CompanionDiscovery, StartCodesComeBackWithoutAThread) {
    auto host = std::make_shared<FakeInsertHost>();
    auto repaint = std::make_shared<support::RepaintSlot>();
    auto drums = start_plug_in_discovery(host, PartRole::Drums, std::nullopt, std::nullopt, repaint);
    ASSERT_FALSE(drums);
    EXPECT_EQ(drums.error(), 1);

    // The uid and name are those of pelmora_descriptor, so the vendor alone makes this state
    // foreign.
    player::session::InsertState foreign{"0123456789ABCDEF0123456789ABCDEF", "Pelmora", "Other Audio", false, "", ""};
    auto other = start_plug_in_discovery(host, PartRole::Guitar, std::nullopt, foreign, repaint);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), 0);
    EXPECT_TRUE(host->scanned.empty());
}

TEST(CompanionDiscovery, TheThreadSendsItsResultAndWakesTheUi) {
    TempTree tree;
    auto host = std::make_shared<FakeInsertHost>();
    host->plugins_folder = tree.dir("app/plugins");
    const fs::path own = tree.dir("app/plugins/Pelmora.vst3");
    host->bundles[own] = {pelmora_descriptor(own)};
    auto repaint = std::make_shared<support::RepaintSlot>();
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
    // Runs on the discovery thread. Notifying under the lock means the test can't get past its
    // wait, and destroy the condition variable, before notify_all has returned.
    support::install_repaint_notifier(*repaint, [&] {
        std::lock_guard lock(m);
        woken = true;
        cv.notify_all();
    });
    auto receiver = start_plug_in_discovery(host, PartRole::Guitar, std::nullopt, std::nullopt, repaint);
    ASSERT_TRUE(receiver);
    auto result = receiver->recv_timeout(std::chrono::seconds(20));
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<PluginDescriptor>(*result), pelmora_descriptor(own));
    std::unique_lock lock(m);
    // The result and the wake-up are separate events, so each gets its own wait. The predicate
    // covers a wake-up that came before this line.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return woken; }));
}

}  // namespace
}  // namespace audio_out
