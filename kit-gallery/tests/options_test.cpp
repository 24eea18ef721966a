/*
 * Checks the parsing of the gallery's command line and of its input scripts. Both parsers return
 * either a value or an error, and the error messages are compared word for word, so rewording one
 * or changing a permitted range means changing the tables here. The script tests also take the
 * parsed events out frame by frame.
 */
#include "kit_gallery/options.hpp"

#include <gtest/gtest.h>

#include "kit_gallery/script.hpp"

namespace {

using kit_gallery::GalleryErrorKind;

// Taking a vector lets a test pass a braced list, even an empty one. The vector is gone on return,
// but the literals its views point to are not.
std::expected<kit_gallery::GalleryOptions, kit_gallery::GalleryError> parse(std::vector<std::string_view> args) {
    return kit_gallery::parse_gallery_args(args);
}

// Page, language, theme and scale are given values other than their defaults, so an option that is
// silently ignored shows up.
TEST(GalleryOptions, ReadsEveryOption) {
    auto o = parse({"--page=popups", "--lang=zh-Hant", "--theme=light", "--ppp=2", "--script=s.json",
                    "--screenshot=out.png", "--frame-log=f.log", "--worker-repaint-after=1.5"});
    ASSERT_TRUE(o) << o.error().message;
    EXPECT_EQ(o->page, kit_gallery::Page::Popups);
    EXPECT_EQ(o->lang, "zh-Hant");
    EXPECT_FALSE(o->dark);
    EXPECT_EQ(o->ppp, 2.0f);
    EXPECT_EQ(o->script, "s.json");
    EXPECT_EQ(o->screenshot, "out.png");
    EXPECT_EQ(o->frame_log, "f.log");
    EXPECT_EQ(o->worker_repaint_after, 1.5);
    // Fails if the parser's result without arguments drifts from the member defaults of the
    // options type.
    EXPECT_EQ(parse({}), kit_gallery::GalleryOptions{}) << "no options: the widget page, English, dark, 1 ppp";
}

// An empty value, as in "--theme=", is an invalid value of a known option, while "--page" without
// the equals sign counts as an unknown option. Language tags are case-sensitive: "EN" is refused
// though "en" is listed.
TEST(GalleryOptions, RefusesBadValuesNamingTheOptionAndItsRange) {
    struct Case {
        std::string_view arg;
        GalleryErrorKind kind;
        std::string_view message;
    } cases[] = {
        {"--page=shelves", GalleryErrorKind::InvalidValue, "--page must be widgets, popups, chrome, titlebar, catalogue, icons, studio, controls or menus; got \"shelves\""},
        {"--ppp=3", GalleryErrorKind::InvalidValue, "--ppp must be 1 or 2; got \"3\""},
        {"--theme=", GalleryErrorKind::InvalidValue, "--theme must be dark or light; got \"\""},
        {"--lang=EN", GalleryErrorKind::InvalidValue,
         "--lang must be one of en, zh-CN, zh-Hant, ja, ko, de, fr, es, pt, ru; got \"EN\""},
        {"--worker-repaint-after=-1", GalleryErrorKind::InvalidValue,
         "--worker-repaint-after must be seconds in 0..=3600; got \"-1\""},
        {"--screenshot=", GalleryErrorKind::InvalidValue, "--screenshot must be a file path; got \"\""},
        {"--page", GalleryErrorKind::UnknownOption, "unknown option \"--page\" (options take --name=value)"},
        {"--colour=red", GalleryErrorKind::UnknownOption, "unknown option \"--colour\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        auto o = parse({c.arg});
        // Must stop the test here, because reading the error of a result that holds a value is
        // undefined.
        ASSERT_FALSE(o);
        EXPECT_EQ(o.error().kind, c.kind);
        EXPECT_EQ(o.error().message, c.message);
    }
}

// The move and the press fall in the first frame, and the press takes its position from the move.
// The count of 2 then leaves the second frame empty. The third gets four events from three steps,
// as the key step yields two. The script is done once the last events are handed out.
TEST(GalleryScript, StepsBecomeEventsOfSuccessiveFrames) {
    auto s = kit_gallery::parse_script(
        R"({"steps": [{"move": [10, 20]}, {"press": "primary"}, {"frame": 2}, {"release": "primary"},
                      {"key": "Z", "modifiers": ["ctrl"]}, {"text": "é"}]})");
    ASSERT_TRUE(s) << s.error().message;
    auto first = s->next_frame();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], gui::Event(gui::PointerMoved{{10, 20}}));
    EXPECT_EQ(first[1], gui::Event(gui::PointerButtonEvent{{10, 20}, gui::PointerButton::Primary, true, {}}));
    EXPECT_TRUE(s->next_frame().empty());
    auto third = s->next_frame();
    ASSERT_EQ(third.size(), 4u);
    EXPECT_EQ(third[1], gui::Event(gui::KeyEvent{gui::Key::Z, true, false, gui::Modifiers::ctrl_only()}));
    EXPECT_EQ(third[3], gui::Event(gui::TextEvent{"é"}));
    EXPECT_TRUE(s->done());
}

// Steps count from 0, so a bad button after a good move is step 1. Broken JSON and a wrong outer
// shape share one message without an index.
TEST(GalleryScript, ABadStepIsNamedByItsIndex) {
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"steps": [{"move": [1, 2]}, {"press": "left"}]})", "script step 1: a button is primary, secondary or middle"},
        {R"({"steps": [{"key": "Hyper"}]})", "script step 0: unknown key"},
        {R"({"steps": [{"frame": 0}]})", "script step 0: frame takes a count in 1..=1000"},
        {R"({"steps": [{"jump": 1}]})", "script step 0: unknown step"},
        {R"([1, 2])", "script must be {\"steps\": [...]}"},
        {"{", "script must be {\"steps\": [...]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto s = kit_gallery::parse_script(c.json);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().message, c.message);
    }
}

}  // namespace
