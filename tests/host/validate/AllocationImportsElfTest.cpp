// The allocation slots of a loaded library found through its relocation
// sections: a copy of the built library whose relocation sections claim
// entries of 0 bytes loads (the loader reads no section header) and is read
// without a crash, its slots left alone.
#include "allocation/AllocationImports.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// A copy of the library with sh_entsize 0 in every SHT_REL and SHT_RELA
// section header, in a folder of its own.
fs::path copyWithEmptyRelocationEntries(const fs::path& library, const fs::path& folder) {
    std::ifstream in(library, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    std::memcpy(&header, b.data(), sizeof header);
    int patched = 0;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const size_t at = header.e_shoff + i * header.e_shentsize;
        Elf64_Shdr section;
        std::memcpy(&section, &b[at], sizeof section);
        if (section.sh_type == SHT_RELA || section.sh_type == SHT_REL) {
            section.sh_entsize = 0;
            std::memcpy(&b[at], &section, sizeof section);
            ++patched;
        }
    }
    EXPECT_GT(patched, 0);
    fs::create_directories(folder);
    const fs::path copy = folder / library.filename();
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return copy;
}

TEST(AllocationImportsElf, RelocationSectionsOfEntrySizeZeroAreSkipped) {
    const fs::path folder =
        fs::temp_directory_path() / ("allocation-imports-test-" + std::to_string(::getpid()));
    const fs::path copy = copyWithEmptyRelocationEntries(QUORVALE_LIBRARY, folder);
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const void* entry = dlsym(handle, "MP_GetFactory");
    ASSERT_NE(entry, nullptr);
    {
        const mpvalidate::CountedAllocationImports imports(copy, entry);
        EXPECT_TRUE(imports.redirected().empty());
    }
    dlclose(handle);
    fs::remove_all(folder);
}

// Debian links serd with full RELRO (bound at load, its GOT then read-only):
// its allocation slots are made writable for the change, and read-only again.
TEST(AllocationImportsElf, ReadOnlySlotsOfAFullRelroLibraryAreRedirected) {
    void* handle = dlopen("libserd-0.so.0", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const void* inside = dlsym(handle, "serd_env_expand");
    ASSERT_NE(inside, nullptr);
    Dl_info info;
    ASSERT_NE(dladdr(inside, &info), 0);
    {
        const mpvalidate::CountedAllocationImports imports(info.dli_fname, inside);
        EXPECT_FALSE(imports.redirected().empty());
    }
    dlclose(handle);
}

} // namespace
