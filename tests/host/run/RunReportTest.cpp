// How the run report shows host calls the recording host could not keep
// whole: a posted value longer than its inline room, and calls past its table.
#include "RunReport.h"
#include "SvgPlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

mphost::RunResult runWithOneBlock(std::vector<MpHostCall> calls, int64_t unrecorded) {
    mphost::RunResult run;
    run.library = "lib.so";
    run.module.id = "M";
    run.module.pins = {{0, "In", "in", "float", ""}, {1, "Out", "out", "float", ""}};
    run.blockSize = 4;
    run.sampleRate = 48000;
    mphost::BlockRecord block;
    block.length = 4;
    block.processed = true;
    block.calls = std::move(calls);
    block.unrecordedCalls = unrecorded;
    run.blocks.push_back(block);
    return run;
}

MpHostCall posted(int32_t pinId, int32_t size) {
    MpHostCall call{.kind = MpHostCall::PinValue, .position = 2, .pinId = pinId};
    call.size = size;
    for (int32_t i = 0; i < size && i < MpHostCall::keptBytes; ++i) {
        call.bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(0xA0 + i);
    }
    return call;
}

TEST(RunReport, ShowsCutValuesAndCallsThatWereNotRecorded) {
    const mphost::RunResult run = runWithOneBlock({posted(1, 20), posted(7, 2)}, 5);
    const auto calls = mphost::runJson(run)["blocks"][0]["calls"];
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "postPinValue(2, 1, 0xA0A1A2A3A4A5A6A7A8A9AAABACADAEAF... (20 bytes))");
    EXPECT_EQ(calls[1], "postPinValue(2, 7, 0xA0A1)");
    EXPECT_EQ(calls[2], "5 more calls not recorded");
    EXPECT_NE(mphost::runTable(run).find("5 more calls not recorded"), std::string::npos);
}

// A posted value of the size the pin's datatype has reads as that datatype;
// any other bytes, as hex.
TEST(RunReport, PostedValuesReadAsThePinsDatatype) {
    const struct {
        const char* datatype;
        std::vector<unsigned char> bytes;
        const char* shown;
    } rows[] = {
        {"float", {0x00, 0x00, 0x40, 0x3F}, "0.75 0x3F400000"},
        {"int", {0xFE, 0xFF, 0xFF, 0xFF}, "-2"},
        {"bool", {0x01}, "true"},
        {"bool", {0x00}, "false"},
        {"bool", {0x02}, "0x02"},
        {"bool", {0x01, 0x00, 0x00, 0x00}, "0x01000000"},
        {"int", {0x01}, "0x01"},
        {"integer", {0x01, 0x00, 0x00, 0x00}, "0x01000000"},
    };
    for (const auto& row : rows) {
        mphost::RunResult run = runWithOneBlock({}, 0);
        run.module.pins[1].datatype = row.datatype;
        MpHostCall call{.kind = MpHostCall::PinValue, .position = 0, .pinId = 1};
        call.size = static_cast<int32_t>(row.bytes.size());
        std::copy(row.bytes.begin(), row.bytes.end(), call.bytes.begin());
        run.blocks[0].calls = {call};
        const auto calls = mphost::runJson(run)["blocks"][0]["calls"];
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], std::string("postPinValue(0, 1, ") + row.shown + ")") << row.datatype;
    }
}

// A run of blocks that all hold the same four samples; with `flat`, the
// middle third of the run holds that value instead.
mphost::RunResult runOfRepeatedBlocks(int64_t blocks, std::optional<float> flat = {}) {
    mphost::RunResult run = runWithOneBlock({}, 0);
    run.blocks.clear();
    run.outputPins = {1};
    for (int64_t b = 0; b < blocks; ++b) {
        mphost::BlockRecord block;
        block.firstSample = b * 4;
        block.length = 4;
        block.processed = true;
        block.outputs = {{0.5f, -0.5f, 0.25f, -0.25f}};
        if (flat && b >= blocks / 3 && b < 2 * blocks / 3) {
            block.outputs = {std::vector<float>(4, *flat)};
        }
        run.blocks.push_back(block);
    }
    return run;
}

// The signal path's d attribute.
std::string signalPath(const std::string& svg) {
    const size_t path = svg.find("class=\"signal\"");
    return path == std::string::npos ? "" : svg.substr(path, svg.find("/>", path) - path);
}

// The lowest and highest coordinate the path reaches, y or x.
enum class Axis { Vertical, Horizontal };
std::pair<double, double> extentOf(const std::string& d, Axis axis = Axis::Vertical) {
    std::istringstream in(d.substr(d.find("d=\"") + 3));
    std::pair<double, double> extent{1e9, -1e9};
    // Each point is "Mx y" or "Lx y": a command with its x, then y.
    std::string commandAndX;
    double y = 0;
    while (in >> commandAndX >> y) {
        const double at = axis == Axis::Vertical ? y : std::stod(commandAndX.substr(1));
        extent = {std::min(extent.first, at), std::max(extent.second, at)};
    }
    return extent;
}

// A run of far more samples than the plot has pixels is drawn as its
// envelope, a few segments per pixel column, not a segment per sample, and
// reaches the same peaks as the same samples drawn step by step.
TEST(RunReport, PlotOfALongRunDrawsItsEnvelope) {
    const std::string svg = mphost::plotSvg(runOfRepeatedBlocks(50000));
    const std::string d = signalPath(svg);
    ASSERT_FALSE(d.empty());
    const auto segments = std::count(d.begin(), d.end(), 'L');
    EXPECT_GT(segments, 1000);  // drawn across the whole width
    EXPECT_LT(segments, 10000); // not one per sample (200000 samples)
    EXPECT_LT(svg.size(), 200000u);
    const auto stepByStep = extentOf(signalPath(mphost::plotSvg(runOfRepeatedBlocks(4))));
    EXPECT_EQ(extentOf(d), stepByStep);
}

// A pixel column whose samples are all equal is drawn at that value like any
// other, not left out as a gap: here a flat stretch in the middle of the run.
TEST(RunReport, PlotOfALongRunKeepsItsFlatStretches) {
    const std::string d = signalPath(mphost::plotSvg(runOfRepeatedBlocks(60000, 0.75f)));
    ASSERT_FALSE(d.empty());
    // One line from the left edge to the right one: no gap starts another.
    EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 1) << d.substr(0, 200);
    const std::string stepByStep = signalPath(mphost::plotSvg(runOfRepeatedBlocks(3, 0.75f)));
    EXPECT_EQ(extentOf(d, Axis::Horizontal), extentOf(stepByStep, Axis::Horizontal));
}

// A long run whose signal changes only once is drawn step by step, however
// many samples it has: two steps, not an envelope of a step per column.
TEST(RunReport, PlotOfALongRunOfFewStepsDrawsItsSteps) {
    mphost::RunResult run = runOfRepeatedBlocks(60000);
    for (auto& block : run.blocks) {
        block.outputs = {std::vector<float>(4, block.firstSample < 120000 ? 0.25f : 0.75f)};
    }
    const std::string d = signalPath(mphost::plotSvg(run));
    ASSERT_FALSE(d.empty());
    EXPECT_LT(std::count(d.begin(), d.end(), 'L'), 10) << d.substr(0, 200);
}

} // namespace
