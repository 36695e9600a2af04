// mphost run as a module author runs it on sound files: the whole program, a
// ten-minute 48 kHz file in and a file out. One iteration is one run of the
// program; its time is the CPU time the program used (user and system), so
// that the figure does not depend on what else the machine is doing, and the
// wall-clock real-time factor is kept as a counter beside it.
//
// MPHOST_BENCH_LIBRARY names the library to run; its first module must have
// an audio input, which is fed the file. Without it the benchmark runs
// Quorvale, which has no audio input, with the output file only, and says so
// in its label.
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int sampleRate = 48000;
constexpr double audioSeconds = 600;

// A ten-minute mono test tone, 440 Hz at half scale, written once and kept
// between runs of the benchmark.
fs::path inputFile() {
    const fs::path path = fs::path(BENCH_OUTPUT_DIR) / "run-input-10min.wav";
    const auto frames = static_cast<sf_count_t>(audioSeconds * sampleRate);
    SF_INFO info{};
    if (SNDFILE* existing = sf_open(path.c_str(), SFM_READ, &info)) {
        sf_close(existing);
        if (info.frames == frames && info.samplerate == sampleRate && info.channels == 1) {
            return path;
        }
    }
    info = SF_INFO{};
    info.channels = 1;
    info.samplerate = sampleRate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return {};
    }
    std::vector<float> chunk(sampleRate);
    for (sf_count_t done = 0; done < frames; done += sampleRate) {
        for (size_t i = 0; i < chunk.size(); ++i) {
            const double t = static_cast<double>(done + static_cast<sf_count_t>(i)) / sampleRate;
            chunk[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t));
        }
        sf_writef_float(file, chunk.data(), sampleRate);
    }
    sf_close(file);
    return path;
}

struct ChildRun {
    bool ok = false;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

// Runs the program with its output thrown away and measures it.
ChildRun runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        return run;
    }
    run.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void MphostRunFiles(benchmark::State& state) {
    const char* chosen = std::getenv("MPHOST_BENCH_LIBRARY");
    const bool withInput = chosen != nullptr && *chosen != '\0';
    const std::string library = withInput ? chosen : QUORVALE_LIBRARY;
    const fs::path output = fs::path(BENCH_OUTPUT_DIR) / "run-output.wav";
    std::vector<std::string> arguments = {
        MPHOST_PROGRAM, "run",          library, "--sample-rate", std::to_string(sampleRate),
        "--output",     output.string()};
    if (withInput) {
        const fs::path input = inputFile();
        if (input.empty()) {
            state.SkipWithError("cannot write the input file");
            return;
        }
        arguments.insert(arguments.end(), {"--input", input.string()});
    } else {
        // The same length without an input file; the converter renders one
        // value and sleeps.
        arguments.insert(arguments.end(), {"--seconds", "600", "--set", "1@0"});
    }
    double wall = 0;
    for (auto _ : state) {
        const ChildRun run = runProgram(arguments);
        if (!run.ok) {
            state.SkipWithError("mphost run failed");
            break;
        }
        state.SetIterationTime(run.cpuSeconds);
        wall += run.wallSeconds;
    }
    std::error_code ignored;
    fs::remove(output, ignored);
    state.SetLabel(withInput ? fs::path(library).filename().string() + ", file in and out"
                             : "Quorvale, no input pin, file out");
    state.counters["audio_s"] = audioSeconds;
    state.counters["wall_factor"] =
        wall > 0 ? audioSeconds * static_cast<double>(state.iterations()) / wall : 0;
}

} // namespace

BENCHMARK(MphostRunFiles)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::withFastest);
