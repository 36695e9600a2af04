// mphost run driving an audio input: an effect built on the framework, Out =
// Signal x Gain, gets a 440 Hz sine and a gain of 0.5, and the output is half
// the input sample for sample, in the JSON, in the table and in the plot.
#include "RunMphost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace {

using nlohmann::json;

const std::vector<std::string> halfSine = {"run",     GAIN_LIBRARY, "--set",    "0=0.5@0",
                                           "--input", "1=sine:440", "--blocks", "6"};

// A signal of one block as its samples, from its runs.
std::vector<float> samplesOf(const json& signal) {
    std::vector<float> samples;
    for (const auto& run : signal["runs"]) {
        samples.insert(samples.end(), run["count"].get<size_t>(), run["value"].get<float>());
    }
    return samples;
}

TEST(RunInput, TheOutputIsHalfTheInputSampleForSample) {
    std::vector<std::string> arguments = halfSine;
    arguments.insert(arguments.end(), {"--format", "json"});
    const MphostResult result = runMphost(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    const json run = json::parse(result.out);
    EXPECT_EQ(run["inputs"], json::parse(R"([{"pin": 1, "source": "sine:440"}])"));
    ASSERT_EQ(run["blocks"].size(), 6u);
    for (const auto& block : run["blocks"]) {
        SCOPED_TRACE("block " + block["index"].dump());
        EXPECT_TRUE(block["processed"].get<bool>());
        ASSERT_EQ(block["inputs"].size(), 1u);
        const std::vector<float> in = samplesOf(block["inputs"][0]);
        const std::vector<float> out = samplesOf(block["outputs"][0]);
        ASSERT_EQ(in.size(), 128u);
        ASSERT_EQ(out.size(), 128u);
        const int64_t first = block["firstSample"];
        for (size_t i = 0; i < in.size(); ++i) {
            const double t = static_cast<double>(first + static_cast<int64_t>(i)) / 48000;
            ASSERT_NEAR(in[i], std::sin(2 * M_PI * 440 * t), 1e-6) << "sample " << i;
            ASSERT_EQ(out[i], in[i] * 0.5f) << "sample " << i;
        }
        EXPECT_EQ(block["outputs"][0]["rms"].get<double>(),
                  block["inputs"][0]["rms"].get<double>() / 2);
    }
}

TEST(RunInput, TheTableShowsInputAndOutputSideBySide) {
    const MphostResult result = runMphost(halfSine);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("input pin 1 \"Signal\": sine:440\noutput pin 2 \"Out\"\n"),
              std::string::npos)
        << result.out;
    // Every block row: the input's range and rms, then the output's, half as large.
    std::istringstream lines(result.out);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        if (line.find("processed") == std::string::npos) {
            continue;
        }
        SCOPED_TRACE(line);
        ++rows;
        // Each "MIN to MAX, rms RMS" group in the row; floats are printed so that
        // they read back as the same float.
        std::vector<std::string> words;
        std::istringstream wordsIn(line);
        for (std::string word; wordsIn >> word;) {
            if (!word.empty() && word.back() == ',') {
                word.pop_back();
            }
            words.push_back(word);
        }
        std::vector<float> figures;
        for (std::size_t i = 1; i + 3 < words.size(); ++i) {
            if (words[i] == "to" && words[i + 2] == "rms") {
                figures.push_back(std::stof(words[i - 1]));
                figures.push_back(std::stof(words[i + 1]));
                figures.push_back(std::stof(words[i + 3]));
            }
        }
        ASSERT_EQ(figures.size(), 6u);
        EXPECT_LT(figures[0], -0.5f);
        EXPECT_GT(figures[1], 0.5f);
        EXPECT_EQ(figures[3], figures[0] / 2);         // min
        EXPECT_EQ(figures[4], figures[1] / 2);         // max
        EXPECT_NEAR(figures[5], figures[2] / 2, 1e-7); // rms
    }
    EXPECT_EQ(rows, 6);
}

// The points of an SVG path of M and L commands.
std::vector<std::pair<double, double>> pointsOf(const std::string& d) {
    std::vector<std::pair<double, double>> points;
    std::istringstream in(d);
    std::string command;
    double x = 0;
    double y = 0;
    while (in >> command >> y) {
        x = std::stod(command.substr(1));
        points.emplace_back(x, y);
    }
    return points;
}

TEST(RunInput, ThePlotDrawsTheInputBesideTheOutputOnOneScale) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("mphost-input-plot-" + std::to_string(getpid()) + ".svg");
    std::vector<std::string> arguments = halfSine;
    arguments.insert(arguments.end(), {"--plot", path.string()});
    const MphostResult result = runMphost(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    pugi::xml_document svg;
    ASSERT_TRUE(svg.load_file(path.c_str())) << "the plot is not well-formed XML";
    std::filesystem::remove(path);

    const pugi::xml_node input = svg.select_node("//path[@class='input']").node();
    const pugi::xml_node output = svg.select_node("//path[@class='signal']").node();
    ASSERT_TRUE(input && output);
    EXPECT_STREQ(input.attribute("data-pin").value(), "1");
    const auto in = pointsOf(input.attribute("d").value());
    const auto out = pointsOf(output.attribute("d").value());
    // Every sample differs from the one before, so both are 768 steps of two points.
    ASSERT_EQ(in.size(), 2u * 768);
    ASSERT_EQ(out.size(), in.size());
    // The output's distance from the zero line is half the input's. Sample 0 is
    // 0 in both, so its height is the zero line; coordinates have two decimals.
    const double zero = in[0].second;
    EXPECT_EQ(out[0].second, zero);
    double largest = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(in[i].first, out[i].first);
        ASSERT_NEAR(out[i].second - zero, (in[i].second - zero) / 2, 0.011) << "point " << i;
        largest = std::max(largest, std::abs(in[i].second - zero));
    }
    EXPECT_GT(largest, 100); // the sine spans most of the plot's height
    // The legend names both.
    std::string legend;
    for (const pugi::xpath_node& text : svg.select_nodes("//text")) {
        legend += std::string(text.node().child_value()) + "\n";
    }
    EXPECT_NE(legend.find("input pin 1 \"Signal\": sine:440"), std::string::npos) << legend;
    EXPECT_NE(legend.find("output pin 2 \"Out\""), std::string::npos) << legend;
}

} // namespace
