/*
 * Finds the companion plug-in that belongs to a part's role by scanning VST3 bundles away from the
 * calling thread. start_plug_in_discovery maps the role to a product row, turns saved state into a
 * hint and starts a detached thread. That thread runs find_companion_plugin, which lists candidate
 * paths, scans them one by one and stops at the first descriptor accepted. The result, a
 * descriptor or a small status code, comes back through a channel the caller polls.
 */
#include "audio_out/insert/companion_discovery.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <system_error>
#include <unordered_set>

#include "support/ascii.hpp"
#include "support/internal_error.hpp"
#include "support/named_thread.hpp"
#include "support/unicode_text.hpp"

namespace audio_out {
namespace {

// The last field tells whether the product is an instrument (true) or an effect (false), and
// accepts tests a descriptor against it. A row may repeat a name; companion_candidates drops the
// duplicate paths this gives.
constexpr std::array<CompanionProductRow, 3> kCompanionRows = {{
    {CompanionProduct::Pelmora, "pelmora", "Pelmora", {"Pelmora", "Pelmora"}, false},
    {CompanionProduct::Brandeck, "brandeck", "Brandeck", {"Brandeck", "Brandeck"}, false},
    {CompanionProduct::Sorvane, "sorvane", "Sorvane", {"Sorvane", "Sorvane"}, true},
}};

bool contains_ignoring_case(std::string_view haystack, std::string_view needle) {
    return support::ascii_lowercase(haystack).find(support::ascii_lowercase(needle)) != std::string::npos;
}

// The error_code overload makes a failed check, such as a folder that can't be read, count as
// absent instead of throwing.
bool path_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

bool has_vst3_extension(const std::filesystem::path& path) {
    return support::equal_ignoring_ascii_case(path.extension().string(), ".vst3");
}

// A hint from saved state is checked first and binds even a bundle the user chose. Past that, a
// user bundle needs no vendor or name match, and since a class that is no instrument counts as an
// effect, its kind does not exclude it either.
bool accepts(const CompanionProductRow& product, const PluginDescriptor& d, const std::optional<DiscoveryHint>& hint,
             bool user_bundle) {
    if (hint && !same_plugin_class(hint->uid, hint->vendor, d)) return false;
    if (user_bundle && (is_instrument_descriptor(d) || is_effect_descriptor(d))) return true;
    if (!matches_companion_product(product, d.vendor, d.name)) return false;
    // A descriptor without a product id passes on vendor and name alone; one that has an id must
    // carry this row's.
    if (d.product_id && *d.product_id != product.id) return false;
    return product.instrument ? is_instrument_descriptor(d) : is_effect_descriptor(d);
}

}  // namespace

// Returns a reference into the constant table, so it stays valid for the whole run, also on the
// discovery thread.
const CompanionProductRow& companion_product_row(CompanionProduct product) {
    for (const CompanionProductRow& row : kCompanionRows) {
        if (row.product == product) return row;
    }
    throw support::InternalError("every companion product has a discovery row");
}

std::optional<CompanionProduct> companion_product_for_role(player::session::PartRole role) {
    using player::session::PartRole;
    switch (role) {
        case PartRole::Keys: return CompanionProduct::Sorvane;
        case PartRole::Bass: return CompanionProduct::Brandeck;
        case PartRole::Guitar: return CompanionProduct::Pelmora;
        case PartRole::Drums: return std::nullopt;
    }
    return std::nullopt;
}

// The uid must match exactly, while the vendor may differ in ASCII case and surrounding space.
bool same_plugin_class(std::string_view uid, std::string_view vendor, const PluginDescriptor& descriptor) {
    return uid == descriptor.uid && support::equal_ignoring_ascii_case(support::trim_unicode_space(vendor),
                                                                        support::trim_unicode_space(descriptor.vendor));
}

bool matches_companion_product(const CompanionProductRow& product, std::string_view vendor, std::string_view name) {
    const std::string_view v = support::trim_unicode_space(vendor);
    if (v.size() != kMakerVendor.size() || !support::equal_ignoring_ascii_case(v, kMakerVendor)) return false;
    const std::string_view n = support::trim_unicode_space(name);
    return std::ranges::any_of(product.names, [&](std::string_view p) { return support::equal_ignoring_ascii_case(n, p); });
}

bool is_instrument_descriptor(const PluginDescriptor& descriptor) {
    return contains_ignoring_case(descriptor.sub_categories, "instrument");
}

// Anything not marked as an instrument counts as an effect. A class whose categories hold both
// "Fx" and "Instrument" is both.
bool is_effect_descriptor(const PluginDescriptor& descriptor) {
    return contains_ignoring_case(descriptor.sub_categories, "fx") || !is_instrument_descriptor(descriptor);
}

// Lists existing paths in search order: the program's own plug-in folder first, then each root
// directly, then its vendor subfolders. For root R, vendor V and name N that is R, R/N.vst3, R/V,
// R/V/N.vst3.
std::vector<std::filesystem::path> companion_candidates(const CompanionProductRow& product,
                                                        const std::filesystem::path& plugins_folder,
                                                        const std::vector<std::filesystem::path>& roots) {
    std::vector<std::filesystem::path> candidates;
    // Every path is looked at once: a long root list repeats the same folders many times over.
    std::unordered_set<std::string> seen;
    const auto add = [&](const std::filesystem::path& path) {
        // A path is noted as seen before the disk is asked, so a missing one is not looked up
        // again either.
        if (seen.insert(path.native()).second && path_exists(path)) candidates.push_back(path);
    };
    for (std::string_view name : product.names) {
        add(plugins_folder);
        add(plugins_folder / fmt::format("{}.vst3", name));
    }
    for (const std::filesystem::path& root : roots) {
        for (std::string_view name : product.names) {
            for (std::string_view vendor : {std::string_view{}, kMakerVendor, kMakerShortName}) {
                const std::filesystem::path folder = vendor.empty() ? root : root / vendor;
                add(root);
                add(folder);
                add(folder / fmt::format("{}.vst3", name));
            }
        }
    }
    return candidates;
}

// Status codes: 2 when the host gives no scan options or bundle path, 0 when no candidate path
// exists, 1 when candidates exist but none holds an accepted plug-in. A bundle passed in skips the
// path search, so a wrong one ends in 1, not 0.
DiscoveryResult find_companion_plugin(InsertHost& host, const CompanionProductRow& product,
                                      const std::optional<std::filesystem::path>& bundle,
                                      const std::optional<DiscoveryHint>& hint) {
    const std::optional<InsertScanOptions> options = host.own_program_scan_options();
    const std::optional<std::filesystem::path> own_bundle = host.plugin_bundle_path(product.names[0]);
    if (!options || !own_bundle) return std::uint8_t{2};
    // The host's options are copied so that the eight-second timeout applies to these scans alone.
    InsertScanOptions probe = *options;
    probe.timeout = std::chrono::seconds(8);

    const std::vector<std::filesystem::path> candidates =
        bundle ? std::vector<std::filesystem::path>{*bundle}
               : companion_candidates(product, own_bundle->parent_path(), host.default_vst3_roots());
    if (candidates.empty()) return std::uint8_t{0};
    for (const std::filesystem::path& candidate : candidates) {
        // Candidates include plain folders, which count as existing paths but are not scanned.
        if (!has_vst3_extension(candidate)) continue;
        const InsertScanReport report = host.scan_bundles({candidate}, probe);
        for (const PluginDescriptor& d : report.descriptors) {
            if (accepts(product, d, hint, bundle.has_value())) return d;
        }
    }
    return std::uint8_t{1};
}

// Fails at once with 1 when the role has no companion, 0 when the saved state is for another
// product and no bundle is given, and 2 when the thread can't start. Otherwise the receiver yields
// one result.
std::expected<support::Receiver<DiscoveryResult>, std::uint8_t> start_plug_in_discovery(
    std::shared_ptr<InsertHost> host, player::session::PartRole role, const std::optional<std::filesystem::path>& bundle,
    const std::optional<player::session::InsertState>& saved, std::shared_ptr<support::RepaintSlot> repaint) {
    const std::optional<CompanionProduct> product = companion_product_for_role(role);
    if (!product) return std::unexpected(std::uint8_t{1});
    const CompanionProductRow& row = companion_product_row(*product);
    std::optional<DiscoveryHint> hint;
    if (saved) {
        if (!bundle && !matches_companion_product(row, saved->vendor, saved->name)) return std::unexpected(std::uint8_t{0});
        hint = DiscoveryHint{saved->uid, saved->vendor};
    }
    auto [sender, receiver] = support::make_channel<DiscoveryResult>(1);
    // The thread outlives this call, so it owns its host, bundle and hint; only the row is held by
    // reference, and that is a constant.
    auto body = [host = std::move(host), &row, bundle, hint, sender = std::move(sender),
                 repaint = std::move(repaint)]() mutable {
        DiscoveryResult result = find_companion_plugin(*host, row, bundle, hint);
        // If the caller has dropped the receiver, the send fails and no repaint is asked for.
        if (sender.send(std::move(result)) && repaint) support::request_repaint(*repaint);
    };
    auto thread = support::spawn_named_thread(kDiscoveryThreadName, std::move(body));
    if (!thread) return std::unexpected(std::uint8_t{2});
    thread->detach();
    return std::move(receiver);
}

}  // namespace audio_out
