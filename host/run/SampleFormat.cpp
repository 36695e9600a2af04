/*
 * Maps each SampleFormat to its command-line name and back through one four-entry table, so the
 * two directions always agree.
 */
#include "SampleFormat.h"

#include <array>
#include <utility>

namespace mphost {

namespace {

constexpr std::array<std::pair<SampleFormat, std::string_view>, 4> names{{
    {SampleFormat::Float32, "float"},
    {SampleFormat::Int16, "int16"},
    {SampleFormat::Int24, "int24"},
    {SampleFormat::Int32, "int32"},
}};

} // namespace

std::optional<SampleFormat> sampleFormatNamed(std::string_view name) {
    for (const auto& [format, text] : names) {
        if (text == name) {
            return format;
        }
    }
    return std::nullopt;
}

std::string sampleFormatName(SampleFormat format) {
    for (const auto& [candidate, text] : names) {
        if (candidate == format) {
            return std::string(text);
        }
    }
    // Reached only for a value outside the four listed in the table.
    return "?";
}

bool isInteger(SampleFormat format) {
    // Every format but Float32 stores integers.
    return format != SampleFormat::Float32;
}

} // namespace mphost
