// Sound files in a build without libsndfile (the Windows build: Debian has
// no libsndfile for mingw-w64). Every use fails with the same message.
#include "SoundFile.h"

#include "HostError.h"

namespace mphost {

namespace {

[[noreturn]] void unsupported() {
    throw HostError("sound files are not supported in this build of mphost");
}

} // namespace

bool soundFilesSupported() {
    return false;
}

struct SoundFileReader::Handle {};

SoundFileReader::SoundFileReader(const std::filesystem::path& path) : path_(path) {
    unsupported();
}

SoundFileReader::~SoundFileReader() = default;

int64_t SoundFileReader::read(float*, int64_t) {
    unsupported();
}

struct SoundFileWriter::Handle {};

SoundFileWriter::SoundFileWriter(const std::filesystem::path& path, int32_t channels, double,
                                 std::optional<SampleFormat> format)
    : path_(path), channels_(channels), format_(format.value_or(SampleFormat::Float32)) {
    unsupported();
}

SoundFileWriter::~SoundFileWriter() = default;

void SoundFileWriter::write(const float*, int64_t) {
    unsupported();
}

void SoundFileWriter::commit() {
    unsupported();
}

} // namespace mphost
