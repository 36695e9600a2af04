// The checks mphost validate runs on an LV2 bundle instead of a module
// library's, in the order they run. Names are stable, kebab-case and start
// with "lv2-". Each reads the bundle itself (lilv) in its child process. The
// checks are Linux-only: elsewhere the catalogue is empty and reading a
// bundle fails with that reason.
#pragma once

#include "runner/Check.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace mpvalidate {

const std::vector<CheckInfo>& lv2Catalogue();

// Each category's checks, defined next to their code.
std::vector<CheckInfo> lv2BundleChecks();
std::vector<CheckInfo> lv2AnnotationChecks();
std::vector<CheckInfo> lv2HostChecks();
std::vector<CheckInfo> lv2RunChecks();
std::vector<CheckInfo> lv2NativeChecks();

// The block sizes the run checks use unless --block-sizes says otherwise.
inline const std::vector<int32_t> lv2BlockSizes = {1, 2, 7, 64, 4096};

// Reads the bundle at context.library and loads its plug-in binary, as every
// check of a plug-in does first; passes with the plug-in URIs, one a line, as
// its detail, and fails with the one-line reason why the checks of a
// plug-in have nothing to work on. Meant for a child process.
CheckResult probeLv2Bundle(const CheckContext& context);

// Whether a path names an LV2 bundle: a folder whose name ends in ".lv2"
// (or a file so named, which is then reported as not being a folder), or any
// folder holding a manifest.ttl.
inline bool isLv2Bundle(const std::filesystem::path& given) {
    const std::filesystem::path path = given.has_filename() ? given : given.parent_path();
    std::error_code ignored;
    return path.extension() == ".lv2" ||
           (std::filesystem::is_directory(path, ignored) &&
            std::filesystem::is_regular_file(path / "manifest.ttl", ignored));
}

} // namespace mpvalidate
