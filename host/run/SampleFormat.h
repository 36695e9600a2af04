// How the samples of a written sound file are stored. Reading accepts
// whatever the sound-file library can decode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mphost {

enum class SampleFormat { Float32, Int16, Int24, Int32 };

// "float", "int16", "int24", "int32"; nullopt for any other text.
std::optional<SampleFormat> sampleFormatNamed(std::string_view name);
std::string sampleFormatName(SampleFormat format);
bool isInteger(SampleFormat format);

} // namespace mphost
