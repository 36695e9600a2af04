// A plug-in binary of an LV2 bundle loaded the way a strict host loads it:
// by path, with every symbol bound at load (RTLD_NOW) and kept to itself
// (RTLD_LOCAL), its entry lv2_descriptor looked up by that exact name. Owns
// the loaded library and unloads it when destroyed; instances must be
// cleaned up before that. Linux only.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mpvalidate {

class Lv2Binary {
public:
    // Throws CheckFailure naming the file and the loader's reason (such as an
    // unresolved symbol) when it does not load or lacks lv2_descriptor.
    explicit Lv2Binary(const std::filesystem::path& file);
    ~Lv2Binary();
    Lv2Binary(const Lv2Binary&) = delete;
    Lv2Binary& operator=(const Lv2Binary&) = delete;

    const std::filesystem::path& file() const { return path; }
    // The address of lv2_descriptor, which lies inside the loaded image.
    const void* entry() const { return reinterpret_cast<const void*>(function); }

    // The descriptors lv2_descriptor(0), (1), ... hands out up to the first
    // null, in that order (at most 4096 are asked for).
    const std::vector<const LV2_Descriptor*>& descriptors() const { return list; }
    // The descriptor of a plug-in URI, or null.
    const LV2_Descriptor* descriptor(const std::string& uri) const;
    // Its position in descriptors(), or -1.
    int32_t indexOf(const std::string& uri) const;
    // Like descriptor, but a missing one is a CheckFailure naming the URI.
    const LV2_Descriptor& require(const std::string& uri) const;

private:
    std::filesystem::path path;
    void* handle = nullptr;
    LV2_Descriptor_Function function = nullptr;
    std::vector<const LV2_Descriptor*> list;
};

} // namespace mpvalidate
