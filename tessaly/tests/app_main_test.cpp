#include "tessaly/app_main.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

Outcome run(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = tessaly::app_main(tessaly::tessaly_identity(), tessaly::Renderer::OpenGl, {},
                                 tessaly::kApplicationId, args, out, err);
    return {code, out.str(), err.str()};
}

TEST(AppMain, HelpPrintsUsageAndIgnoresFurtherArguments) {
    const std::string usage =
        "Tessaly\ncom.morveksoftware.tessaly [--help | --acceptance-smoke --output-dir <directory>]\n";
    for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"--help", "extra", "--bogus"}}) {
        auto r = run(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.err, "");
    }
}

TEST(AppMain, UnrecognisedArgumentsAndMalformedSelfTestShapesExitTwoSilently) {
    const std::vector<std::vector<std::string>> cases = {
        {"--HELP"},
        {"-help"},
        {"-H"},
        {"play"},
        {""},
        {"--acceptance-smoke"},
        {"--acceptance-smoke", "--output-dir"},
        {"--acceptance-smoke", "--output-dir", ""},
        {"--acceptance-smoke", "--output-dir", "/tmp/x", "more"},
        {"--acceptance-smoke", "--output", "/tmp/x"},
        {"--acceptance-smoke", "--output-dirx", "/tmp/x"},
        {"--acceptance-smoke", "/tmp/x", "--output-dir"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        auto r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST(AppMain, RoadsNotYetBuiltReportOneLineAndExitOne) {
    for (auto args : {std::vector<std::string>{}, {"--acceptance-smoke", "--output-dir", "\xff\xfe-dir"}}) {
        auto r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        ASSERT_TRUE(r.err.starts_with("Tessaly \u2014 "));
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
    }
}

TEST(ProductIdentity, HoldsTheProductConstants) {
    auto id = tessaly::tessaly_identity();
    EXPECT_EQ(id.display_name, "Tessaly");
    EXPECT_EQ(id.model_code, "TS\u201301");
    EXPECT_EQ(id.accent_rgb, 0x4AA9FDu);
}

}  // namespace
