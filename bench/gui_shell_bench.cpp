// The standalone window's costs, on the gallery's widget page: CPU per frame of the toolkit pass
// alone, and in the real shell (under an X server: run-under-xvfb) the UI thread's CPU per frame
// with painting, the latency from an input event to the presented frame, and the CPU an idle
// window burns. Goals: a frame within 2 ms of CPU, input to presented frame within 20 ms, idle
// CPU about 0.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <ctime>
#include <thread>
#include <vector>

#include "gui/sdl/shell.hpp"
#include "kit_gallery/gallery.hpp"

namespace {

// CPU time of the calling thread alone: sleeping and the work of other threads do not count. Two
// readings can be subtracted only if both were taken on the same thread.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// User plus system time of all threads in the process, so the idle figure also includes the driver
// thread and any helper threads.
double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The steady clock never jumps when the system time is changed. Its zero point is arbitrary, so
// only differences between readings mean anything.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A pointer path over the page's buttons, fields and scroll rows.
gui::Vec2 path_point(int i) { return {40.0f + float((i * 37) % 420), 80.0f + float((i * 23) % 360)}; }

// Picks the nearest rank without interpolating. For 200 values, p = 0.95 gives 0.95 * 199 + 0.5 =
// 189.55, so index 189 of the sorted copy. The vector is taken by value so that sorting leaves the
// caller's order alone; an empty one yields 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// Plays the shell's part by hand, with no window: logic and then ui inside one pass, and the
// output is dropped unpainted.
void BM_WidgetsPagePass(benchmark::State& state) {
    gui::Context ctx;
    gui::sdl::CreationContext cc{ctx, 1.0f};
    kit_gallery::GalleryApp app({}, cc, std::nullopt);
    gui::RawInput raw;
    double t = 0.0;
    int i = 0;
    for (auto _ : state) {
        raw.time = (t += 1.0 / 60.0);
        // Replaces the whole list, so each pass sees exactly one move, to (40, 80) first and then
        // (77, 103).
        raw.events = {gui::PointerMoved{path_point(i++)}};
        gui::ContextScope scope(ctx);
        gui::Ui& root = ctx.begin_pass(raw);
        gui::sdl::Frame frame;
        app.logic(ctx, frame);
        app.ui(root, frame);
        benchmark::DoNotOptimize(ctx.end_pass());
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WidgetsPagePass)->Unit(benchmark::kMicrosecond);

// The gallery's page in the shell, timed by a driver thread that feeds it pointer motion.
class TimedGallery : public gui::sdl::App {
public:
    TimedGallery(gui::sdl::CreationContext& cc) : inner_({}, cc, std::nullopt) {}
    void raw_input_hook(gui::Context& ctx, gui::RawInput& in) override {
        // Read before forwarding, so the gallery's own hook falls inside the measured span. The
        // span ends in the callback that ui() registers.
        cpu_start_ = thread_cpu_seconds();
        inner_.raw_input_hook(ctx, in);
    }
    void logic(gui::Context& ctx, gui::sdl::Frame& f) override { inner_.logic(ctx, f); }
    void ui(gui::Ui& root, gui::sdl::Frame& f) override {
        inner_.ui(root, f);
        // Without a current GL window the id stays 0, and the driver keeps waiting rather than
        // sending motion to no window.
        if (SDL_Window* w = SDL_GL_GetCurrentWindow()) window_id.store(SDL_GetWindowID(w));
        f.on_presented([this] {
            {
                std::lock_guard lock(cpu_lock);
                frame_cpu.push_back(thread_cpu_seconds() - cpu_start_);
            }
            // The time must be stored before the counter rises: the driver wakes on the counter
            // and then reads this time, and in the other order it could pick up the previous
            // frame's.
            presented_at.store(now_seconds());
            presented.fetch_add(1);
            presented.notify_all();
        });
    }
    bool persist_ui_memory() const override { return false; }

    // Zero means no window has been seen yet; SDL never gives that id to a real window.
    std::atomic<std::uint32_t> window_id{0};
    std::atomic<int> presented{0};
    std::atomic<double> presented_at{0.0};
    std::mutex cpu_lock;
    // CPU seconds per presented frame. The callback appends while the driver may be copying, so
    // both sides hold cpu_lock.
    std::vector<double> frame_cpu;

private:
    kit_gallery::GalleryApp inner_;
    double cpu_start_ = 0.0;
};

// The calling thread runs the shell while a driver thread plays the user: it sends 200 motions one
// at a time, watches three idle seconds, then quits the shell. The driver writes its results into
// locals declared outside the loop, and the jthread joins at the end of the iteration, so they are
// complete when the counters are computed.
void BM_ShellWidgetsPage(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X server: run under gui-kit/gl/run-under-xvfb");
        return;
    }
    setenv("TESSALY_UI_SCALE", "1", 1);
    constexpr int kFrames = 200;
    std::vector<double> latency_ms;
    double idle_cpu = 0.0, idle_seconds = 0.0;
    int idle_frames = 0;
    std::vector<double> frame_cpu;
    for (auto _ : state) {
        // Plain, non-owning pointer published through `ready`: the factory writes it before
        // setting the flag, and the driver reads it only after the wait. Both are declared before
        // the driver, so they outlive its join.
        TimedGallery* app = nullptr;
        std::atomic<bool> ready{false};
        std::jthread driver([&] {
            ready.wait(false);
            if (!app) return;
            while (app->presented.load() < 1 || app->window_id.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int i = 0; i < kFrames; ++i) {
                // Read before the event is pushed. Read afterwards, it could already include the
                // answering frame, and the wait would then hang on a frame that never comes.
                int before = app->presented.load();
                gui::Vec2 p = path_point(i);
                SDL_Event e{};
                e.type = SDL_MOUSEMOTION;
                e.motion.windowID = app->window_id.load();
                e.motion.x = int(p.x);
                e.motion.y = int(p.y);
                double sent = now_seconds();
                SDL_PushEvent(&e);
                while (app->presented.load() == before) app->presented.wait(before);
                latency_ms.push_back((app->presented_at.load() - sent) * 1000.0);
                // This pause lies outside the measured interval, which ended when the frame was
                // presented.
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
            // Idle: nothing arrives; the window must sleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            int frames_before = app->presented.load();
            double cpu_before = process_cpu_seconds(), t_before = now_seconds();
            std::this_thread::sleep_for(std::chrono::seconds(3));
            idle_cpu = process_cpu_seconds() - cpu_before;
            idle_seconds = now_seconds() - t_before;
            idle_frames = app->presented.load() - frames_before;
            {
                std::lock_guard lock(app->cpu_lock);
                // The frames that answered the motion, not the first ones that built the atlas.
                frame_cpu.assign(app->frame_cpu.end() - std::min<std::ptrdiff_t>(kFrames, std::ssize(app->frame_cpu)),
                                 app->frame_cpu.end());
            }
            // Sent last, once all results are copied out: the app may be destroyed when the shell
            // ends, and the driver does not touch it after this.
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        });
        gui::sdl::WindowOptions options;
        options.title = "gui_shell_bench";
        auto ran = gui::sdl::run_native("gui_shell_bench", options, [&](gui::sdl::CreationContext& cc) {
            auto a = std::make_unique<TimedGallery>(cc);
            // Taken before the unique_ptr is moved away; from then on the shell owns the app.
            app = a.get();
            ready = true;
            ready.notify_all();
            return std::expected<std::unique_ptr<gui::sdl::App>, std::string>(std::move(a));
        });
        if (!ran) {
            state.SkipWithError(ran.error().message.c_str());
            // If the shell failed before creating the app, the driver is still waiting. It has to
            // be woken, to find a null app and return, or the jthread's join on leaving would
            // block forever.
            ready = true;
            ready.notify_all();
            return;
        }
    }
    state.counters["latency_ms_median"] = percentile(latency_ms, 0.5);
    state.counters["latency_ms_p95"] = percentile(latency_ms, 0.95);
    // CPU seconds over wall seconds: 0.03 s of CPU in 3 s is 1 percent. Several busy threads could
    // push it past 100.
    state.counters["idle_cpu_percent"] = idle_seconds > 0 ? 100.0 * idle_cpu / idle_seconds : 0.0;
    state.counters["idle_frames"] = idle_frames;
    for (double& c : frame_cpu) c *= 1000.0;
    state.counters["frame_cpu_ms_median"] = percentile(frame_cpu, 0.5);
    state.counters["frame_cpu_ms_p95"] = percentile(frame_cpu, 0.95);
}
// One iteration is a whole session, with 0.3 + 200 * 0.004 + 0.5 + 3 = 4.6 seconds of fixed sleeps
// alone, so the library must not choose the count itself.
BENCHMARK(BM_ShellWidgetsPage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace


