/*
 * Holds the app model's edit cycle: view settings go to the session, and the document follows once
 * the session has applied them. A request may finish at once or be left pending, and
 * app_model_tick must keep running to poll pending results, settle a waiting open, record undo
 * history and collect the file job's outcome. The output level, live flag and follow flag sit in
 * shared state that the model writes and reads. On refusal the view falls back to the settings the
 * session last applied.
 */
#include "player_kit/app/app_model.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "player_kit/file/zenity_dialogs.hpp"

namespace player_kit {

using player::session::Document;
using player::session::Settings;
namespace session = player::session;

// A session that fails to open ends construction with its message, before any model exists. The
// session, the view and the document all start from the same preset.
std::expected<std::unique_ptr<AppModel>, std::string> new_app_model(const ProductIdentity& identity, bool embedded,
                                                                    std::shared_ptr<support::RepaintSlot> repaint,
                                                                    AppModelSeams seams) {
    // The repaint slot is passed as a copy because the model takes the original further down. Just
    // the session seam is moved out of seams here, so the file seams can still be read below.
    auto opened = session::open_session(kAppChartPreset, repaint, std::move(seams.session));
    if (!opened) return std::unexpected(opened.error().message);
    auto model = std::make_unique<AppModel>();
    model->session = std::move(*opened);
    model->view.settings = session::default_settings_from_preset(kAppChartPreset);
    model->view.chart_text = model->view.settings.chart;
    model->view.level = player::stream::kDefaultOutputLevel;
    model->document = session::new_document_from_preset(kAppChartPreset);
    model->identity = identity;
    model->follow = std::make_shared<std::atomic<std::uint8_t>>(embedded ? 1 : 0);
    model->output = std::make_shared<player::stream::OutputLevelState>();
    model->repaint = std::move(repaint);
    model->embedded = embedded;
    model->file_dialogs = seams.file_dialogs ? std::move(seams.file_dialogs) : std::make_shared<ZenityFileDialogs>();
    model->file_seams = seams.file_job;
    return model;
}

// Has three results. A refused request restores the applied settings and cancels a waiting play, a
// pending one leaves the rest to app_model_tick, and an immediate one updates the document's
// alternate flag and starts a waiting play.
void submit_view_settings(AppModel& model) {
    model.notice.reset();
    auto status = session::apply_session_command(model.session, session::ApplySettings{model.view.settings});
    if (!status) {
        model.notice = "invalid";
        model.play_when_ready = false;
        model.view.settings = model.session.applied;
        return;
    }
    if (status->pending) return;
    model.document.alternate = model.view.take != 0;
    if (model.play_when_ready) {
        model.output->live = 1;
        model.play_when_ready = false;
    }
}

// The chart is copied before settings is moved from; swapping these steps would read a moved-from
// string. The selection is dropped because it belonged to the previous chart.
void set_view_settings(AppModel& model, Settings settings) {
    model.view.selection = {};
    model.view.chart_text = settings.chart;
    model.view.settings = std::move(settings);
    submit_view_settings(model);
}

// Makes a document current without asking the session, so its active take must already be applied
// there. The callers, open_document and app_model_tick, see to that first.
void commit_document(AppModel& model, Document document, std::optional<InsertRequest> insert) {
    // This reference points into document, so the reads through it must come before document is
    // moved into the model.
    const Settings& active = document.takes[document.alternate ? 1 : 0];
    model.view.settings = active;
    model.view.chart_text = active.chart;
    model.view.level = document.level;
    model.view.selection = {};
    model.view.take = document.alternate ? 1 : 0;
    // A level of 1.5 reaches the output as 1.0, while a NaN or infinite level leaves the output as
    // it was.
    if (std::isfinite(document.level)) model.output->level = std::clamp(document.level, 0.0f, 1.0f);
    *model.follow = model.embedded && document.follow ? 1 : 0;
    model.document = std::move(document);
    model.notice.reset();
    // An open that carries an insert request starts a fresh history, so undo cannot step back into
    // the document before it. Without a request the history is kept.
    if (insert) {
        model.history = EditHistory{};
        if (!model.insert && insert->state) model.notice = "standaloneTone";
        model.pending_insert = *insert;
    }
}

// Success means the document was accepted, not that it is current: with a pending session the
// commit waits for app_model_tick. An error returns before the model's document or view is
// touched.
std::expected<void, std::string> open_document(AppModel& model, Document document,
                                               std::optional<InsertRequest> insert) {
    // The encoded text is thrown away; this step just rejects a document that could not be saved
    // again, before the session is changed.
    if (auto encoded = session::serialize_document(document, kAppChartPreset); !encoded)
        return std::unexpected(encoded.error().message);
    const Settings& active = document.takes[document.alternate ? 1 : 0];
    auto status = session::apply_session_command(model.session, session::ApplySettings{active});
    if (!status) return std::unexpected(status.error().message);
    if (status->pending) {
        model.pending_open = PendingOpen{std::move(document), insert};
        return {};
    }
    // An earlier open still waiting is dropped, otherwise a later tick could commit it over this
    // newer document.
    model.pending_open.reset();
    commit_document(model, std::move(document), insert);
    return {};
}

namespace {

// The file job's one outcome, without waiting; a job that vanished without sending failed.
void receive_file_outcome(AppModel& model) {
    if (!model.file_job) return;
    auto received = model.file_job->receiver.try_recv();
    // An empty channel means the job is still running, so it is kept for the next tick. Other
    // errors fall through and end the job.
    if (!received && received.error().kind == support::ChannelErrorKind::Empty) return;
    join_export_worker(*model.file_job);
    model.file_job.reset();
    ExportOutcome outcome = received ? std::move(*received) : ExportOutcome{};
    switch (outcome.tag) {
        case ExportOutcomeTag::Opened: {
            // Standalone playback stops before the new document is applied, and a waiting play is
            // cancelled so it cannot start by itself. Embedded, the live flag is left alone.
            if (!model.embedded) {
                model.play_when_ready = false;
                model.output->live = 0;
            }
            const bool applied = outcome.opened &&
                                 open_document(model, std::move(outcome.opened->document),
                                               InsertRequest{std::move(outcome.opened->insert)});
            if (!applied) model.notice = "failed";
            break;
        }
        case ExportOutcomeTag::Written: model.notice = "saved"; break;
        case ExportOutcomeTag::Cancelled: model.notice.reset(); break;
        case ExportOutcomeTag::Failed: model.notice = "failed"; break;
    }
}

}  // namespace

// The session is polled before the file outcome is received. An open that starts here and goes
// pending is therefore settled by a later tick, not by the result just polled.
void app_model_tick(AppModel& model) {
    if (model.embedded) {
        // Embedded, the shared output level is the source, and it overwrites the level in both
        // view and document on each tick.
        model.view.level = model.output->level;
        model.document.level = model.view.level;
    }
    if (auto outcome = session::poll_session_result(model.session)) {
        const bool prepared = std::holds_alternative<session::Prepared>(*outcome);
        bool dropped_open = false;
        // The exchange empties the slot whatever the result, so one session result settles a
        // waiting open for good.
        if (auto pending = std::exchange(model.pending_open, std::nullopt)) {
            const Settings& wanted = pending->document.takes[pending->document.alternate ? 1 : 0];
            // Being prepared is not enough: the result may belong to other settings, so the
            // applied ones must equal the take that was asked for.
            if (prepared && wanted == model.session.applied)
                commit_document(model, std::move(pending->document), pending->insert);
            else
                dropped_open = true;
        }
        if (prepared) {
            Settings& take = model.document.takes[model.view.take != 0 ? 1 : 0];
            // The snapshot must be taken before the lines below overwrite the take, as it holds
            // the state undo returns to. After a committed open the take already equals the
            // applied settings, so nothing is pushed.
            if (!(take == model.session.applied)) push_history_snapshot(model.history, model.document, model.gesture);
            model.view.settings = model.session.applied;
            model.document.alternate = model.view.take != 0;
            model.document.takes[model.view.take != 0 ? 1 : 0] = model.session.applied;
            if (model.play_when_ready) {
                model.output->live = 1;
                model.play_when_ready = false;
            }
        } else {
            // The take switch is undone along with the settings, so the view shows the document's
            // own take again.
            model.view.take = model.document.alternate ? 1 : 0;
            model.view.settings = model.session.applied;
            model.notice = std::holds_alternative<session::Identical>(*outcome) ? "identical" : "invalid";
            model.play_when_ready = false;
        }
        // The engine settled on something other than the opened document: the open did not
        // happen, and the user is told so rather than left guessing.
        if (dropped_open) model.notice = "failed";
    }
    receive_file_outcome(model);
}

}  // namespace player_kit
