/*
 * Plays a JSON list of UI steps against a UiHarness. play_scenario parses the text and hands the
 * entries in order to run_step, which picks a step by the key it contains, checks the values with
 * the small readers above it and calls the matching harness method. A reader returns either a
 * typed value or a StepError, and the first error ends the run. Pointer, key, text and wheel steps
 * just queue events, so a scenario needs a later "frame" or "run_until_idle" step before the UI
 * sees them.
 */
#include "gui/testing/scenario.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace gui::testing {
namespace {

using nlohmann::json;

// Upper limit for one "frame" or "run_until_idle" step. It bounds the step even when the UI asks
// for a repaint on every pass.
constexpr int kMaxPassesPerStep = 1000;

// Failure of one step without its index as a number: the index is already in the message text, and
// play_scenario adds the numeric one.
struct StepError {
    ScenarioErrorKind kind;
    std::string message;
};

std::string field(std::size_t step, std::string_view name) { return fmt::format("steps[{}].{}", step, name); }

StepError invalid(std::size_t step, std::string_view name, std::string_view permitted) {
    return {ScenarioErrorKind::InvalidValue, fmt::format("{} must be {}", field(step, name), permitted)};
}

// Both bounds are inclusive. The type test comes first because get<double>() would throw on a
// string or list; a wrong type, a non-finite value and a value out of range share one message.
std::expected<double, StepError> number(const json& v, std::size_t step, std::string_view name, double lo, double hi) {
    std::string permitted = fmt::format("a finite number in {}..={}", lo, hi);
    if (!v.is_number()) return std::unexpected(invalid(step, name, permitted));
    double d = v.get<double>();
    if (!std::isfinite(d) || d < lo || d > hi) return std::unexpected(invalid(step, name, permitted));
    return d;
}

std::expected<PointerButton, StepError> button(const json& v, std::size_t step, std::string_view name) {
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (s == "primary") return PointerButton::Primary;
        if (s == "secondary") return PointerButton::Secondary;
        if (s == "middle") return PointerButton::Middle;
    }
    return std::unexpected(invalid(step, name, "one of \"primary\", \"secondary\", \"middle\""));
}

std::expected<Key, StepError> key(const json& v, std::size_t step, std::string_view name) {
    if (v.is_string()) {
        if (auto k = key_from_name(v.get<std::string>())) return *k;
    }
    return std::unexpected(invalid(step, name, "a key name such as \"Tab\", \"A\" or \"F5\""));
}

// A missing list means no modifiers. Order and repeats don't matter, since an entry just sets a
// flag: ["ctrl", "ctrl"] equals ["ctrl"].
std::expected<Modifiers, StepError> modifiers(const json& step_json, std::size_t step) {
    Modifiers m;
    if (!step_json.contains("modifiers")) return m;
    const json& list = step_json["modifiers"];
    auto bad = [&] { return std::unexpected(invalid(step, "modifiers", "a list of \"ctrl\", \"shift\", \"alt\"")); };
    if (!list.is_array()) return bad();
    for (const json& e : list) {
        // A non-string entry becomes an empty string, which matches no name and so ends in bad()
        // without a throwing conversion.
        std::string s = e.is_string() ? e.get<std::string>() : std::string();
        if (s == "ctrl") m.ctrl = true;
        else if (s == "shift") m.shift = true;
        else if (s == "alt") m.alt = true;
        else return bad();
    }
    return m;
}

std::expected<Vec2, StepError> point(const json& v, std::size_t step, std::string_view name) {
    // The size is tested before v[0] and v[1] are read, because indexing a const array past its
    // end is undefined in nlohmann::json.
    if (!v.is_array() || v.size() != 2) return std::unexpected(invalid(step, name, "a pair [x, y]"));
    auto x = number(v[0], step, fmt::format("{}[0]", name), -kMaxCoordinate, kMaxCoordinate);
    if (!x) return std::unexpected(x.error());
    auto y = number(v[1], step, fmt::format("{}[1]", name), -kMaxCoordinate, kMaxCoordinate);
    if (!y) return std::unexpected(y.error());
    return Vec2{float(*x), float(*y)};
}

// The first matching branch wins, so {"move": [1, 2], "text": "a"} moves the pointer and ignores
// the text. Values are checked before the harness call, so a rejected value leaves the harness as
// it was.
std::expected<void, StepError> run_step(UiHarness& h, const json& s, std::size_t i) {
    if (!s.is_object() || s.size() == 0)
        return std::unexpected(StepError{ScenarioErrorKind::UnknownStep, fmt::format("steps[{}] must be an object naming one step", i)});
    // Read before the kind of step is known: a malformed list fails a "move" step too, although
    // just the three key steps use the result.
    auto mods = modifiers(s, i);
    if (!mods) return std::unexpected(mods.error());
    if (s.contains("move")) {
        auto p = point(s["move"], i, "move");
        if (!p) return std::unexpected(p.error());
        h.move(p->x, p->y);
    } else if (s.contains("press") || s.contains("release")) {
        bool press = s.contains("press");
        auto b = button(s[press ? "press" : "release"], i, press ? "press" : "release");
        if (!b) return std::unexpected(b.error());
        press ? h.press(*b) : h.release(*b);
    } else if (s.contains("key") || s.contains("key_down") || s.contains("key_up")) {
        std::string name = s.contains("key") ? "key" : s.contains("key_down") ? "key_down" : "key_up";
        auto k = key(s[name], i, name);
        if (!k) return std::unexpected(k.error());
        if (name == "key") h.key(*k, *mods);
        else if (name == "key_down") h.key_down(*k, *mods, s.value("repeat", false));
        else h.key_up(*k, *mods);
    } else if (s.contains("text")) {
        if (!s["text"].is_string()) return std::unexpected(invalid(i, "text", "a string"));
        h.text(s["text"].get<std::string>());
    } else if (s.contains("wheel")) {
        auto d = point(s["wheel"], i, "wheel");
        if (!d) return std::unexpected(d.error());
        std::string unit = s.value("unit", std::string("line"));
        WheelUnit u = unit == "point" ? WheelUnit::Point : unit == "page" ? WheelUnit::Page : WheelUnit::Line;
        if (unit != "point" && unit != "line" && unit != "page")
            return std::unexpected(invalid(i, "unit", "one of \"point\", \"line\", \"page\""));
        h.wheel(*d, u);
    } else if (s.contains("pointer_gone")) {
        // The key alone triggers this step; its value isn't read.
        h.pointer_gone();
    } else if (s.contains("focus_window")) {
        if (!s["focus_window"].is_boolean()) return std::unexpected(invalid(i, "focus_window", "true or false"));
        h.focus_window(s["focus_window"].get<bool>());
    } else if (s.contains("advance")) {
        auto d = number(s["advance"], i, "advance", 0.0, 3600.0);
        if (!d) return std::unexpected(d.error());
        h.advance(*d);
    } else if (s.contains("frame") || s.contains("run_until_idle")) {
        bool idle = s.contains("run_until_idle");
        std::string name = idle ? "run_until_idle" : "frame";
        auto n = number(s[name], i, name, 1, kMaxPassesPerStep);
        // Replaces the range message from number() with one that also asks for a whole number. 2.5
        // passes the range check but fails here, and after this test the conversion to int is
        // exact.
        if (!n || *n != std::floor(*n))
            return std::unexpected(invalid(i, name, fmt::format("a whole number in 1..={}", kMaxPassesPerStep)));
        if (idle) h.run_until_idle(int(*n));
        else
            for (int k = 0; k < int(*n); ++k) h.frame();
    } else {
        // begin() is valid because empty objects were turned away at the top. Objects are sorted
        // by key, so {"zap": 1, "foo": 2} is reported as "foo".
        return std::unexpected(StepError{ScenarioErrorKind::UnknownStep,
                                         fmt::format("steps[{}] names no known step ({})", i, s.begin().key())});
    }
    return {};
}

}  // namespace

// Returns the number of steps played, 0 for an empty list. Steps before a failing one have already
// acted on the harness and aren't undone. Errors about the document as a whole carry step index 0,
// so tell them apart from a failing first step by kind and message.
std::expected<std::size_t, ScenarioError> play_scenario(UiHarness& h, std::string_view text) {
    // The false turns exceptions off; malformed text then yields a discarded value, tested next.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded())
        return std::unexpected(ScenarioError{ScenarioErrorKind::InvalidJson, "scenario is not valid JSON", 0});
    if (!doc.is_object() || !doc.contains("steps") || !doc["steps"].is_array())
        return std::unexpected(ScenarioError{ScenarioErrorKind::InvalidValue, "steps must be a list of step objects", 0});
    const json& steps = doc["steps"];
    for (std::size_t i = 0; i < steps.size(); ++i) {
        auto r = run_step(h, steps[i], i);
        if (!r) return std::unexpected(ScenarioError{r.error().kind, r.error().message, i});
    }
    return steps.size();
}

}  // namespace gui::testing
