// Costs of the kit's menus per frame. Goals: a bar whose first menu is open with 60 rows (icons,
// shortcuts, a checked and a disabled row, keyboard navigation and width alignment running)
// within 0.5 ms per frame; an idle bar of six closed menus within 0.05 ms per frame. Each
// iteration is a whole toolkit pass: begin, the bar, end.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "dravo/fonts/fonts.hpp"
#include "dravo/menu/menu_bar.hpp"
#include "dravo/menu/menu_row.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/context.hpp"
#include "gui/popup.hpp"
#include "gui/ui.hpp"

namespace {

const char* const kMenus[] = {"File", "Edit", "Session", "Sound", "Transport", "Help"};

struct MenuBench {
    gui::Context ctx;
    gui::RawInput input;
    std::vector<dravo::MenuRow> rows;
    gui::Id first_button;

    explicit MenuBench(int row_count) {
        input.screen_rect = {{0, 0}, {1080, 694}};
        dravo::install_kit_fonts(ctx);
        dravo::apply_theme(dravo::dark_theme(), ctx, false);
        for (int i = 0; i < row_count; ++i) {
            dravo::MenuRow r = dravo::new_menu_row(fmt::format("Menu row number {}", i + 1));
            r.icon = std::uint8_t(50 + i % 40);
            if (i % 3 == 0) r.shortcut = gui::KeyboardShortcut{gui::Modifiers::ctrl_only(), gui::Key(int(gui::Key::A) + i % 26)};
            r.checked = i == 4;
            r.enabled = i != 7;
            rows.push_back(std::move(r));
        }
    }

    void frame() {
        gui::ContextScope scope(ctx);
        gui::Ui& ui = ctx.begin_pass(input);
        dravo::menu_bar(ui, [&](gui::Ui& bar) {
            for (const char* name : kMenus) {
                const auto r = dravo::menu_button(bar, name, [&](gui::Ui& m, const dravo::MenuContext& mc) {
                    dravo::keyboard_menu(m, mc, [&](gui::Ui& list) {
                        for (const dravo::MenuRow& row : rows) dravo::show_menu_row(list, row.enabled, row);
                    });
                });
                if (name == kMenus[0]) first_button = r.response.id;
            }
        });
        gui::FrameOutput out = ctx.end_pass();
        benchmark::DoNotOptimize(out.primitives.data());
        input.time += 1.0 / 60.0;
    }
};

void BM_OpenMenu60Rows(benchmark::State& state) {
    MenuBench b(60);
    b.frame();
    {
        gui::ContextScope scope(b.ctx);
        gui::open_popup(b.ctx, b.first_button.with("popup"));
    }
    for (int i = 0; i < 5; ++i) b.frame();  // the popup measured, widths settled
    for (auto _ : state) b.frame();
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenMenu60Rows)->Unit(benchmark::kMicrosecond);

void BM_IdleBarOfSixMenus(benchmark::State& state) {
    MenuBench b(12);
    for (int i = 0; i < 3; ++i) b.frame();
    for (auto _ : state) b.frame();
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleBarOfSixMenus)->Unit(benchmark::kMicrosecond);

}  // namespace

