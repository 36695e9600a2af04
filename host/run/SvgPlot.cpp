/*
 * Renders one run to an SVG string. plotSvg turns the chosen output and each audio input into
 * lists of constant-value steps through signalOf. signalOf either merges runs of bit-identical
 * samples (stepsOf) or, when that would give more than twice the pixel columns, reduces them to a
 * per-column max/min envelope (envelopeOf). All the signals share one vertical range. The image is
 * then written in drawing order: title, sleep shading, grid and ticks, frame and axis labels,
 * event markers, input paths, the output path and, when there are inputs, a legend.
 */
#include "SvgPlot.h"

#include "MpTimedEvent.h"

#include "HostError.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace mphost {

namespace {

// Canvas size and margins in SVG user units; the plot area is 864 by 336, and 864 is also the
// number of envelope columns.
constexpr double width = 960;
constexpr double height = 440;
constexpr double left = 72;
constexpr double right = 24;
constexpr double top = 48;
constexpr double bottom = 56;

// Only these four characters are replaced, enough for text content and double-quoted attribute
// values.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Tick and title numbers use up to six significant digits, so 0.2 prints as "0.2" rather than
// "0.200000".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Coordinates always get two decimals, which keeps path data compact but precise to a hundredth of
// a unit.
std::string coordinate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// A step of 1, 2 or 5 times a power of ten giving about `count` ticks.
double tickStep(double span, int count) {
    const double raw = span / count;
    // power is the largest power of ten not above raw; for a 1 s span and 8 ticks, raw is 0.125,
    // power is 0.1, and the loop picks 2 × 0.1 = 0.2, giving ticks at 0, 0.2, …, 1.0.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (raw <= factor * power) {
            return factor * power;
        }
    }
    // Reached when raw lies between 5 and 10 times power, e.g. raw 0.7 with power 0.1 gives a step
    // of 1.
    return 10 * power;
}

// A half-open sample range [start, end) over which the signal holds one value.
struct Step {
    int64_t start;
    int64_t end;
    float value;
};

// A signal of the run as steps of equal samples, across block boundaries;
// samplesOf picks the signal's buffer out of a block.
template <typename Pick> std::vector<Step> stepsOf(const RunResult& run, Pick samplesOf) {
    std::vector<Step> steps;
    for (const auto& block : run.blocks) {
        const std::vector<float>& samples = samplesOf(block);
        for (size_t i = 0; i < samples.size(); ++i) {
            const int64_t at = block.firstSample + static_cast<int64_t>(i);
            // Equality is on the bit pattern, so identical NaNs merge into one step while +0 and
            // -0 stay separate steps.
            if (!steps.empty() && std::bit_cast<uint32_t>(steps.back().value) ==
                                      std::bit_cast<uint32_t>(samples[i])) {
                steps.back().end = at + 1;
            } else {
                steps.push_back({at, at + 1, samples[i]});
            }
        }
    }
    return steps;
}

// How many steps stepsOf makes of the signal, without making them.
template <typename Pick> size_t stepCount(const RunResult& run, Pick samplesOf) {
    size_t count = 0;
    bool any = false;
    uint32_t last = 0;
    for (const auto& block : run.blocks) {
        for (const float sample : samplesOf(block)) {
            const auto bits = std::bit_cast<uint32_t>(sample);
            // Counts a new step for the very first sample and at every change of bit pattern,
            // matching stepsOf's merge rule so the two always agree.
            count += !any || bits != last ? 1 : 0;
            any = true;
            last = bits;
        }
    }
    return count;
}

// A signal of more steps than the plot has pixels, as what a pixel column
// can show: the highest and then the lowest sample of each of `columns`
// equal spans of the run, two steps per span (NaN left out; a span of only
// NaN is one NaN step, a gap). With more steps than columns, every column
// holds samples.
template <typename Pick>
std::vector<Step> envelopeOf(const RunResult& run, Pick samplesOf, int64_t total, int columns) {
    // Starting lowest at +inf and highest at -inf means a column that receives no finite sample
    // ends with lowest > highest, which marks it as a gap below.
    std::vector<float> lowest(static_cast<size_t>(columns), INFINITY);
    std::vector<float> highest(static_cast<size_t>(columns), -INFINITY);
    for (const auto& block : run.blocks) {
        const std::vector<float>& samples = samplesOf(block);
        for (size_t i = 0; i < samples.size(); ++i) {
            const double at = static_cast<double>(block.firstSample + static_cast<int64_t>(i));
            // Maps a sample to column floor(at × columns / total), clamped to the last column;
            // with total 48000 and 864 columns, sample 100 lands in column 1.
            const auto column = std::min<size_t>(
                static_cast<size_t>(at * columns / static_cast<double>(total)), lowest.size() - 1);
            if (!std::isnan(samples[i])) {
                lowest[column] = std::min(lowest[column], samples[i]);
                highest[column] = std::max(highest[column], samples[i]);
            }
        }
    }
    std::vector<Step> steps;
    for (size_t c = 0; c < lowest.size(); ++c) {
        // Column c covers samples floor(c × total / columns) up to the next column's start, so the
        // columns tile the run without overlap; column 1 of the example above is [55, 111).
        const auto start =
            static_cast<int64_t>(static_cast<double>(c) * static_cast<double>(total) / columns);
        const auto end =
            static_cast<int64_t>(static_cast<double>(c + 1) * static_cast<double>(total) / columns);
        if (lowest[c] > highest[c]) {
            steps.push_back({start, end, NAN});
            continue;
        }
        // Splitting each column at its midpoint draws the high value and then the low value, so
        // the path's vertical stroke spans the column's full range; for [55, 111) the split is at
        // 83.
        const int64_t middle = start + (end - start) / 2;
        steps.push_back({start, middle, highest[c]});
        steps.push_back({middle, end, lowest[c]});
    }
    return steps;
}

// The signal as steps, or as its envelope when it has more steps than twice
// the plot's pixel columns (a long sound-file run would otherwise give an
// SVG of a line per sample).
template <typename Pick>
std::vector<Step> signalOf(const RunResult& run, Pick samplesOf, int64_t total, int columns) {
    // Counting first avoids building a per-sample step list only to throw it away; with 864
    // columns the cut-off is 1728 steps.
    if (stepCount(run, samplesOf) > 2 * static_cast<size_t>(columns)) {
        return envelopeOf(run, samplesOf, total, columns);
    }
    return stepsOf(run, samplesOf);
}

// Gives, for example, output pin 3 "out", or just output pin 3 when the module has no description
// of that pin.
std::string pinLabel(const RunResult& run, const char* direction, int32_t pinId) {
    const PinDescription* pin = run.module.findPin(pinId);
    return std::string(direction) + " pin " + std::to_string(pinId) +
           (pin != nullptr ? " \"" + pin->name + "\"" : std::string());
}

} // namespace

std::string plotSvg(const RunResult& run, size_t outputIndex) {
    if (outputIndex >= run.outputPins.size()) {
        throw HostError("module \"" + run.module.id + "\" has no audio output to plot");
    }
    // The run's length in samples, assuming every block holds blockSize samples; all x positions
    // are fractions of it.
    const int64_t total = static_cast<int64_t>(run.blocks.size()) * run.blockSize;
    if (total == 0) {
        throw HostError("nothing to plot: the run has no blocks");
    }

    // One envelope column per horizontal unit of the plot area.
    constexpr int columns = static_cast<int>(width - left - right);
    const std::vector<Step> steps = signalOf(
        run,
        [&](const BlockRecord& block) -> const std::vector<float>& {
            return block.outputs[outputIndex];
        },
        total, columns);
    // The lambda captures i by reference, which is sound only because signalOf uses it before the
    // loop moves on.
    std::vector<std::vector<Step>> inputSteps;
    for (size_t i = 0; i < run.inputPins.size(); ++i) {
        inputSteps.push_back(signalOf(
            run,
            [&](const BlockRecord& block) -> const std::vector<float>& { return block.inputs[i]; },
            total, columns));
    }

    // One scale for the output and the inputs, so they compare directly.
    double low = INFINITY;
    double high = -INFINITY;
    // Only finite step values set the range; both here and in y the value is multiplied by ten, so
    // the two must change together.
    auto widen = [&](const std::vector<Step>& signal) {
        for (const auto& step : signal) {
            if (std::isfinite(step.value)) {
                low = std::min(low, step.value * 10.0);
                high = std::max(high, step.value * 10.0);
            }
        }
    };
    widen(steps);
    for (const auto& signal : inputSteps) {
        widen(signal);
    }
    // With no finite sample at all, the range falls back to -1 … 1 so the axes still draw.
    if (!std::isfinite(low)) {
        low = -1;
        high = 1;
    }
    // A flat signal would give a zero-height range and a division by zero in y, so it is widened
    // by 1 each way.
    if (high - low < 1e-9) {
        low -= 1;
        high += 1;
    }
    // Eight percent of the range is added above and below so extreme values do not lie on the
    // frame.
    const double pad = (high - low) * 0.08;
    low -= pad;
    high += pad;

    const double plotWidth = width - left - right;
    const double plotHeight = height - top - bottom;
    // Maps a sample position linearly onto the plot width; sample total lands on the right edge.
    auto x = [&](int64_t sample) {
        return left + plotWidth * static_cast<double>(sample) / static_cast<double>(total);
    };
    // Non-finite values sit on the frame: +inf at the top, -inf and NaN at the bottom.
    auto y = [&](float value) {
        if (!std::isfinite(value)) {
            return value > 0 ? top : top + plotHeight;
        }
        // high maps to the top edge and low to the bottom, since SVG y grows downward.
        return top + plotHeight * (high - value * 10.0) / (high - low);
    };

    std::ostringstream svg;
    // Kept for reuse as the legend label of the output line.
    const std::string outputLabel = pinLabel(run, "output", run.outputPins[outputIndex]);
    const std::string title = "\"" + run.module.id + "\", " + outputLabel + ", block size " +
                              std::to_string(run.blockSize) + ", " + number(run.sampleRate) + " Hz";
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<title>" << escaped(title) << "</title>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << left << "\" y=\"20\" font-size=\"14\">" << escaped(title) << "</text>\n";

    // Spans in which the module slept.
    for (size_t i = 0; i < run.blocks.size();) {
        if (run.blocks[i].processed) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < run.blocks.size() && !run.blocks[end].processed) {
            ++end;
        }
        // A run of consecutive unprocessed blocks is shaded as one rectangle; its end is where
        // block end would start, end × blockSize.
        const double from = x(run.blocks[i].firstSample);
        const double to = x(static_cast<int64_t>(end) * run.blockSize);
        svg << "<rect class=\"asleep\" x=\"" << coordinate(from) << "\" y=\"" << top
            << "\" width=\"" << coordinate(to - from) << "\" height=\"" << plotHeight
            << "\" fill=\"#dde6f0\"/>\n"
            << "<text x=\"" << coordinate(from + 3) << "\" y=\"" << coordinate(top + plotHeight - 6)
            << "\" fill=\"#52667a\">asleep</text>\n";
        i = end;
    }

    // Axes, grid and tick labels.
    const double seconds = static_cast<double>(total) / run.sampleRate;
    // Aims for about eight labelled time ticks across the run's duration in seconds.
    const double xStep = tickStep(seconds, 8);
    // The tolerance lets the last tick at exactly the run's end survive rounding in the repeated
    // addition.
    for (double t = 0; t <= seconds * (1 + 1e-9); t += xStep) {
        const double px = left + plotWidth * t / seconds;
        svg << "<line x1=\"" << coordinate(px) << "\" y1=\"" << top << "\" x2=\"" << coordinate(px)
            << "\" y2=\"" << top + plotHeight << "\" stroke=\"#eeeeee\"/>\n"
            << "<text x=\"" << coordinate(px) << "\" y=\"" << top + plotHeight + 16
            << "\" text-anchor=\"middle\">" << number(t) << "</text>\n";
    }
    const double yStep = tickStep(high - low, 6);
    // The first grid line is the lowest multiple of yStep at or above low, so lines fall on round
    // values.
    for (double v = std::ceil(low / yStep) * yStep; v <= high; v += yStep) {
        const double py = top + plotHeight * (high - v) / (high - low);
        // Repeated addition can leave a value such as 1e-17 where zero is meant, so values within
        // a millionth of a step are labelled 0.
        svg << "<line x1=\"" << left << "\" y1=\"" << coordinate(py) << "\" x2=\""
            << left + plotWidth << "\" y2=\"" << coordinate(py) << "\" stroke=\"#eeeeee\"/>\n"
            << "<text x=\"" << left - 6 << "\" y=\"" << coordinate(py + 4)
            << "\" text-anchor=\"end\">" << number(std::abs(v) < yStep * 1e-6 ? 0 : v)
            << "</text>\n";
    }
    // The frame is drawn after the grid so it sits on top of the grid lines at the edges.
    svg << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << plotWidth << "\" height=\""
        << plotHeight << "\" fill=\"none\" stroke=\"#444444\"/>\n"
        << "<text x=\"" << left + plotWidth / 2 << "\" y=\"" << height - 14
        << "\" text-anchor=\"middle\">time (s)</text>\n"
        << "<text transform=\"translate(18 " << top + plotHeight / 2
        << ") rotate(-90)\" text-anchor=\"middle\">"
        << (run.inputPins.empty() ? "output (V)" : "signal (V)") << "</text>\n";

    // Event markers, one per sample position, labels joined: the events the
    // run sent, not the stream status that follows the inputs drawn here.
    std::map<int64_t, std::string> markers;
    // The std::map merges events at the same sample into one comma-joined label and yields the
    // markers in sample order.
    for (const auto& block : run.blocks) {
        for (const auto& event : block.events) {
            if (event.kind == evStreamStatusA || event.kind == evStreamStatusB) {
                continue;
            }
            std::string& label = markers[event.sample];
            label += (label.empty() ? "" : ", ") + event.label;
        }
    }
    for (const auto& [sample, label] : markers) {
        const double px = x(sample);
        svg << "<line class=\"event\" x1=\"" << coordinate(px) << "\" y1=\"" << top << "\" x2=\""
            << coordinate(px) << "\" y2=\"" << top + plotHeight
            << "\" stroke=\"#c0392b\" stroke-dasharray=\"4 3\"/>\n"
            << "<text x=\"" << coordinate(px + 3) << "\" y=\"" << top + 14 << "\" fill=\"#c0392b\">"
            << escaped(label) << "</text>\n";
    }

    // The signals, inputs first and lighter, the output on top; NaN samples
    // leave a gap.
    auto path = [&](const std::vector<Step>& signal) {
        // Each finite step adds a horizontal segment; joining it to the previous one with L draws
        // the vertical riser, while after a NaN gap M starts a new subpath.
        bool drawing = false;
        for (const auto& step : signal) {
            if (std::isnan(step.value)) {
                drawing = false;
                continue;
            }
            svg << (drawing ? "L" : "M") << coordinate(x(step.start)) << ' '
                << coordinate(y(step.value)) << " L" << coordinate(x(step.end)) << ' '
                << coordinate(y(step.value)) << ' ';
            drawing = true;
        }
    };
    // More than four inputs reuse these colours in turn.
    const char* const inputColours[] = {"#e69138", "#6aa84f", "#8e7cc3", "#c27ba0"};
    for (size_t i = 0; i < inputSteps.size(); ++i) {
        svg << "<path class=\"input\" data-pin=\"" << run.inputPins[i]
            << "\" fill=\"none\" stroke=\"" << inputColours[i % std::size(inputColours)]
            << "\" stroke-opacity=\"0.8\" stroke-width=\"1.5\" d=\"";
        path(inputSteps[i]);
        svg << "\"/>\n";
    }
    svg << "<path class=\"signal\" fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"2\" d=\"";
    path(steps);
    svg << "\"/>\n";

    // With inputs drawn, a legend says which line is which.
    if (!inputSteps.empty()) {
        // Legend rows start 30 units below the plot top, near its right edge, and move down 16
        // units per entry.
        double legendY = top + 30;
        auto legendLine = [&](const char* colour, const std::string& label) {
            svg << "<line class=\"legend\" x1=\"" << left + plotWidth - 250 << "\" y1=\""
                << coordinate(legendY - 4) << "\" x2=\"" << left + plotWidth - 226 << "\" y2=\""
                << coordinate(legendY - 4) << "\" stroke=\"" << colour
                << "\" stroke-width=\"2\"/>\n<text x=\"" << left + plotWidth - 220 << "\" y=\""
                << coordinate(legendY) << "\">" << escaped(label) << "</text>\n";
            legendY += 16;
        };
        legendLine("#1f5fa8", outputLabel);
        for (size_t i = 0; i < inputSteps.size(); ++i) {
            legendLine(inputColours[i % std::size(inputColours)],
                       pinLabel(run, "input", run.inputPins[i]) + ": " + run.inputSources[i]);
        }
    }
    svg << "</svg>\n";
    return svg.str();
}

} // namespace mphost
