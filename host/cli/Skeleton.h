// The skeleton `mphost new` writes: the files of a module project, their text
// with {{Name}} standing for the module's name. Compiled into mphost from
// host/cli/skeleton/ (see CMakeLists.txt).
#pragma once

#include <string_view>
#include <vector>

namespace mphost {

struct SkeletonFile {
    std::string_view path; // relative, with {{Name}}
    std::string_view text;
};

const std::vector<SkeletonFile>& skeletonFiles();

} // namespace mphost
