// Runs the first plug-in of an LV2 binary a given number of times on a time
// control and one output, for counting instructions under callgrind:
//   lv2_run_count BINARY FRAMES held|new RUNS
// "new" changes the time before every run, "held" keeps it. The cost of one
// run is the difference between two counts divided by the difference in
// RUNS, which takes loading and instantiation out.
#include <lv2/core/lv2.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: lv2_run_count BINARY FRAMES held|new RUNS\n");
        return 2;
    }
    const auto frames = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const bool changing = std::strcmp(argv[3], "new") == 0;
    const long runs = std::strtol(argv[4], nullptr, 10);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto entry = library != nullptr
                     ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"))
                     : nullptr;
    const LV2_Descriptor* descriptor = entry != nullptr ? entry(0) : nullptr;
    const LV2_Feature* none[] = {nullptr};
    LV2_Handle handle =
        descriptor != nullptr ? descriptor->instantiate(descriptor, 48000.0, "", none) : nullptr;
    if (handle == nullptr || frames == 0) {
        std::fprintf(stderr, "lv2_run_count: cannot run %s\n", argv[1]);
        return 1;
    }
    float time = 0.5f;
    std::vector<float> out(frames, 0.0f);
    descriptor->connect_port(handle, 0, &time);
    descriptor->connect_port(handle, 1, out.data());
    descriptor->activate(handle);
    descriptor->run(handle, frames);
    for (long i = 0; i < runs; ++i) {
        if (changing) {
            time = (i & 1) != 0 ? 0.5f : 0.1f;
        }
        descriptor->run(handle, frames);
    }
    std::printf("%.9g\n", static_cast<double>(out[frames - 1]));
    descriptor->deactivate(handle);
    descriptor->cleanup(handle);
    dlclose(library);
    return 0;
}
