// A model over a real session whose takes are built by hand: the take number moves the notes
// unless a test asks otherwise, and a test can make the next generations fail. File dialogs are
// scripted (unscripted ones answer as dismissed).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "player/testing/default_takes.hpp"
#include "player_kit/app/app_model.hpp"
#include "scripted_file_dialogs.hpp"

namespace player_kit::testing_support {

using namespace std::chrono_literals;
using player::session::Settings;

struct Takes {
    std::atomic<int> fail_next{0};
    std::atomic<bool> same_notes{false};  // the take number changes nothing
};

struct Fixture {
    std::shared_ptr<Takes> takes = std::make_shared<Takes>();
    std::shared_ptr<player_kit::testing::ScriptedFileDialogs> dialogs =
        std::make_shared<player_kit::testing::ScriptedFileDialogs>();
    std::unique_ptr<AppModel> model;

    Fixture() {
        AppModelSeams seams;
        seams.file_dialogs = dialogs;
        seams.session.preparation.generate = [t = takes](const Settings&, const player::chart::ChartPreset& preset,
                                                         std::uint32_t take)
            -> std::expected<player::parts::PreparedScore, std::string> {
            if (t->fail_next.load() > 0) {
                --t->fail_next;
                return std::unexpected(std::string("Take refused"));
            }
            auto score = player::testing::default_take(preset.role, 4);
            if (!t->same_notes)
                for (auto& note : score.notes) note.key = static_cast<std::uint8_t>(note.key + take % 3);
            return score;
        };
        auto made = new_app_model(ProductIdentity{"Tessaly", "TS\u201301", 0x4AA9FD}, false, nullptr, seams);
        if (!made) throw std::runtime_error(made.error());
        model = std::move(*made);
        settle();
    }

    // Ticks until nothing is in flight; the wait is a deadline, never a pause.
    void settle() {
        for (int i = 0; i < 100 && app_model_busy(*model); ++i) {
            ASSERT_TRUE(player::session::wait_for_session_result(model->session, 60s));
            app_model_tick(*model);
        }
        ASSERT_FALSE(app_model_busy(*model));
    }

    // Waits for a running file job's thread to end (its outcome is then queued) and ticks once.
    void finish_file_job() {
        if (model->file_job && model->file_job->thread.joinable()) model->file_job->thread.join();
        app_model_tick(*model);
        ASSERT_FALSE(model->file_job);
    }

    // Dialogs shown so far, once any running job has ended.
    std::size_t dialogs_shown() {
        finish_file_job();
        return dialogs->calls().size();
    }
};

}  // namespace player_kit::testing_support
