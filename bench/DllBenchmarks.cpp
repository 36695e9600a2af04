// quorvale_dll_bench: what the built Quorvale.dll costs a Windows host, in a
// process of the DLL's own architecture: the floor (PlainRoutes.cpp, compiled
// with the same flags as the DLL), the converter rendering, the naive route and
// a sleeping converter, at 16 to 2048 samples. The converter is the DLL's,
// loaded with LoadLibraryW and made through its factory.
//
// Each benchmark runs its repetitions interleaved at random with the others;
// one repetition is a batch of blocks timed with the steady clock (wall time:
// under wine a thread's CPU time comes in scheduler ticks). The results go to a
// JSON file in the layout bench_report reads, the median and the fastest
// repetition of each benchmark. After its last repetition each benchmark checks
// that the module was in the state it claims to measure. Exits 1 when the DLL
// cannot be loaded or a check fails.
#include "BenchModule.h"
#include "MpEntry.h"
#include "MpResult.h"
#include "MpTestHost.h"
#include "PlainRoutes.h"
#include "TimeToVolts.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <windows.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using bench::inputSeconds;

// Keeps the compiler from dropping or merging the stores of a timed block.
inline void clobberMemory() {
    asm volatile("" : : : "memory");
}

bool allEqual(const std::vector<float>& samples, float value) {
    const auto bits = std::bit_cast<uint32_t>(value);
    return std::all_of(samples.begin(), samples.end(),
                       [bits](float s) { return std::bit_cast<uint32_t>(s) == bits; });
}

// One benchmark: run(n) processes n blocks; check() says after the last
// repetition what went wrong, or nothing.
struct Benchmark {
    std::string name;
    std::function<void(int64_t)> run;
    std::function<std::string(int64_t totalBlocks)> check;
    int64_t blocksPerRepetition = 0;
    int64_t totalBlocks = 0;
    std::vector<double> nsPerBlock;
};

// Everything a benchmark of one block size touches, kept alive for all runs.
struct Fixture {
    explicit Fixture(int32_t n) : size(n), host(n), in(n, inputSeconds), out(n, 0.0f) {}
    // Keeps the calls that set the converter up, then only counts.
    void startMeasuring() {
        sleepsBefore = host.sleepRequests;
        streamingsBefore = host.pinStreamings;
        host.keepCalls = false;
    }
    int32_t size;
    MpTestHost host;
    std::vector<float> in;
    std::vector<float> out;
    std::unique_ptr<bench::Converter> converter;
    int64_t sleepsBefore = 0;
    int64_t streamingsBefore = 0;
};

class Suite {
public:
    explicit Suite(gmpi::IMpFactory& factory) : factory(factory) {}

    void addAll(const std::vector<int32_t>& sizes) {
        for (int32_t n : sizes) {
            addFloor(n);
            addRender(n);
            addNaive(n);
        }
        addSleeping(128);
    }

    std::vector<Benchmark> benchmarks;

private:
    void add(std::string name, std::function<void(int64_t)> run,
             std::function<std::string(int64_t)> check) {
        Benchmark b;
        b.name = std::move(name);
        b.run = std::move(run);
        b.check = std::move(check);
        benchmarks.push_back(std::move(b));
    }

    // Blocks without events through the fixture's converter.
    static std::function<void(int64_t)> processBlocks(Fixture& f) {
        return [&f](int64_t blocks) {
            for (int64_t i = 0; i < blocks; ++i) {
                f.converter->module->processBlock(f.size, nullptr);
                clobberMemory();
            }
        };
    }

    // The check that the fixture's output holds the converted input.
    static std::function<std::string(int64_t)> converted(Fixture& f, std::string problem) {
        return [&f, problem](int64_t) {
            return allEqual(f.out, quorvale::timeToVolts(inputSeconds)) ? "" : problem;
        };
    }

    Fixture& fixture(int32_t n) {
        fixtures.push_back(std::make_unique<Fixture>(n));
        return *fixtures.back();
    }

    void addFloor(int32_t n) {
        Fixture& f = fixture(n);
        add(
            "Floor/" + std::to_string(n),
            [&f](int64_t blocks) {
                // Read from memory on every block, as the module reads its pin.
                volatile float input = inputSeconds;
                for (int64_t i = 0; i < blocks; ++i) {
                    plain::floorBlock(input, f.out.data(), f.size);
                    clobberMemory();
                }
            },
            converted(f, "the floor did not fill the block"));
    }

    void addRender(int32_t n) {
        Fixture& f = fixture(n);
        f.converter = std::make_unique<bench::Converter>(factory, f.host, f.out.data());
        f.converter->startStreaming(n);
        std::fill(f.out.begin(), f.out.end(), 0.0f);
        f.startMeasuring();
        add("Render/" + std::to_string(n), processBlocks(f), [&f](int64_t) {
            const bool rendering = f.host.lastStreaming(1) == true &&
                                   f.host.pinStreamings == f.streamingsBefore &&
                                   f.host.sleepRequests == f.sleepsBefore &&
                                   allEqual(f.out, quorvale::timeToVolts(inputSeconds));
            return rendering ? "" : "the converter was not rendering";
        });
    }

    void addNaive(int32_t n) {
        Fixture& f = fixture(n);
        add(
            "NaiveRoute/" + std::to_string(n),
            [&f](int64_t blocks) {
                for (int64_t i = 0; i < blocks; ++i) {
                    plain::naiveBlock(f.in.data(), f.out.data(), f.size);
                    clobberMemory();
                }
            },
            converted(f, "the naive route did not fill the block"));
    }

    void addSleeping(int32_t n) {
        Fixture& f = fixture(n);
        f.converter = std::make_unique<bench::Converter>(factory, f.host, f.out.data());
        f.converter->spend(n);
        std::fill(f.out.begin(), f.out.end(), -1234.5f);
        f.startMeasuring();
        add("Sleeping/" + std::to_string(n), processBlocks(f), [&f](int64_t totalBlocks) {
            const bool asleep =
                f.host.sleepRequests - f.sleepsBefore == totalBlocks && allEqual(f.out, -1234.5f);
            return asleep ? "" : "the converter was not asleep";
        });
    }

    gmpi::IMpFactory& factory;
    std::vector<std::unique_ptr<Fixture>> fixtures;
};

double elapsedNs(Benchmark& b, int64_t blocks) {
    const auto start = std::chrono::steady_clock::now();
    b.run(blocks);
    const auto stop = std::chrono::steady_clock::now();
    b.totalBlocks += blocks;
    return std::chrono::duration<double, std::nano>(stop - start).count();
}

// The number of blocks that takes at least minNs.
int64_t calibrate(Benchmark& b, double minNs) {
    int64_t blocks = 1;
    for (;;) {
        const double ns = elapsedNs(b, blocks);
        if (ns >= minNs) {
            return blocks;
        }
        const double scale = ns > 0 ? 1.2 * minNs / ns : 100.0;
        blocks = std::max(
            blocks * 2, static_cast<int64_t>(static_cast<double>(blocks) * std::min(scale, 100.0)));
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

nlohmann::json aggregate(const Benchmark& b, const std::string& which, double ns) {
    return {{"name", b.name + "_" + which},
            {"run_name", b.name},
            {"run_type", "aggregate"},
            {"aggregate_name", which},
            {"cpu_time", ns},
            {"real_time", ns},
            {"time_unit", "ns"},
            {"repetitions", b.nsPerBlock.size()}};
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Times the rendering of the built Quorvale.dll against the plain floor."};
    std::string library = "Quorvale.dll";
    std::string output = "dll-bench.json";
    int repetitions = 10;
    double minTime = 0.02;
    app.add_option("library", library, "the module library to load")->capture_default_str();
    app.add_option("--out", output, "where to write the results as JSON")->capture_default_str();
    app.add_option("--repetitions", repetitions, "repetitions of each benchmark")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--min-time", minTime, "seconds one repetition takes at least")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    HMODULE dll = LoadLibraryA(library.c_str());
    if (dll == nullptr) {
        std::cerr << "quorvale_dll_bench: cannot load " << library << " (error " << GetLastError()
                  << ")\n";
        return 1;
    }
    auto entry = reinterpret_cast<MpGetFactoryFunction>(
        reinterpret_cast<void*>(GetProcAddress(dll, "MP_GetFactory")));
    void* factory = nullptr;
    if (entry == nullptr || entry(&factory) != mpOk || factory == nullptr) {
        std::cerr << "quorvale_dll_bench: " << library << " hands out no factory\n";
        return 1;
    }

    int failures = 0;
    nlohmann::json results;
    try {
        Suite suite(*static_cast<gmpi::IMpFactory*>(factory));
        suite.addAll({16, 64, 128, 512, 2048});
        std::vector<Benchmark*> order;
        for (Benchmark& b : suite.benchmarks) {
            b.blocksPerRepetition = calibrate(b, minTime * 1e9);
            for (int i = 0; i < repetitions; ++i) {
                order.push_back(&b);
            }
        }
        std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device{}()));
        for (Benchmark* b : order) {
            b->nsPerBlock.push_back(elapsedNs(*b, b->blocksPerRepetition) /
                                    static_cast<double>(b->blocksPerRepetition));
        }

        nlohmann::json runs = nlohmann::json::array();
        for (Benchmark& b : suite.benchmarks) {
            const std::string problem = b.check(b.totalBlocks);
            if (!problem.empty()) {
                std::cerr << "quorvale_dll_bench: " << b.name << ": " << problem << "\n";
                ++failures;
            }
            runs.push_back(aggregate(b, "median", median(b.nsPerBlock)));
            runs.push_back(
                aggregate(b, "min", *std::min_element(b.nsPerBlock.begin(), b.nsPerBlock.end())));
        }
        results = {{"context",
                    {{"date", today()},
                     {"executable", argv[0]},
                     {"library", library},
                     {"machine", sizeof(void*) == 4 ? "x86" : "x64"},
                     {"num_cpus", std::thread::hardware_concurrency()},
                     {"timer", "wall time per block"}}},
                   {"benchmarks", runs}};
    } catch (const std::exception& e) {
        std::cerr << "quorvale_dll_bench: " << e.what() << "\n";
        return 1;
    }

    std::ofstream file(output);
    file << results.dump(2) << "\n";
    if (!file) {
        std::cerr << "quorvale_dll_bench: cannot write " << output << "\n";
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
