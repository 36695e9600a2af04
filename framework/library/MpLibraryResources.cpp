// The module description in the library file, for the host to read; no code of
// the library reads it. Compiled once per module library through a small
// generated source that defines MP_DESCRIPTION_FILE and MP_MANIFEST_FILE (full
// paths) and includes this file.
//
// ELF: the description byte for byte in the non-allocated section .gmpxml.
//
// Windows: the resource section, with the description under the named type
// "GMPXML", id 1, language 5129 (English, New Zealand), code page 1252, and the
// manifest under type 24 (RT_MANIFEST), id 2, language 1033 (English, United
// States). The section is laid out here rather than by a resource compiler
// because the code page recorded in a resource's data entry is part of the
// entry the host sees, and the binutils resource compiler always records 0
// there.
//
// Layout: a three-level directory tree (type, id, language) in the order the
// loader searches it (named entries first, then ids ascending), then the two
// data entries, the type name, and the data. Offsets inside the tree are from
// the start of the section; high bit set = offset of a subdirectory or name.
#if !defined(MP_DESCRIPTION_FILE) || !defined(MP_MANIFEST_FILE)
#error "MP_DESCRIPTION_FILE and MP_MANIFEST_FILE name the files to carry"
#endif

#if defined(__ELF__)

__asm__(".pushsection .gmpxml,\"\",@progbits\n"
        ".incbin \"" MP_DESCRIPTION_FILE "\"\n"
        ".popsection\n");

#elif defined(_WIN32)

// COFF has no section stack: the asm returns to .text, where the compiler
// stands at top level.
// A directory header is: characteristics, time stamp (.long 0, 0), major and
// minor version, number of named entries, number of id entries (.short).
__asm__(".section .rsrc,\"dr\"\n"
        ".balign 4\n"
        "mpRsrcRoot:\n"
        ".long 0, 0\n"
        ".short 0, 0, 1, 1\n"
        ".long 0x80000000 + (mpRsrcTypeName - mpRsrcRoot)\n"
        ".long 0x80000000 + (mpRsrcDescriptionIds - mpRsrcRoot)\n"
        ".long 24\n"
        ".long 0x80000000 + (mpRsrcManifestIds - mpRsrcRoot)\n"

        "mpRsrcDescriptionIds:\n"
        ".long 0, 0\n"
        ".short 0, 0, 0, 1\n"
        ".long 1\n"
        ".long 0x80000000 + (mpRsrcDescriptionLanguages - mpRsrcRoot)\n"
        "mpRsrcDescriptionLanguages:\n"
        ".long 0, 0\n"
        ".short 0, 0, 0, 1\n"
        ".long 5129\n"
        ".long mpRsrcDescriptionEntry - mpRsrcRoot\n"

        "mpRsrcManifestIds:\n"
        ".long 0, 0\n"
        ".short 0, 0, 0, 1\n"
        ".long 2\n"
        ".long 0x80000000 + (mpRsrcManifestLanguages - mpRsrcRoot)\n"
        "mpRsrcManifestLanguages:\n"
        ".long 0, 0\n"
        ".short 0, 0, 0, 1\n"
        ".long 1033\n"
        ".long mpRsrcManifestEntry - mpRsrcRoot\n"

        // Data entries: address of the data relative to the image base, size,
        // code page, reserved.
        "mpRsrcDescriptionEntry:\n"
        ".rva mpRsrcDescription\n"
        ".long mpRsrcDescriptionEnd - mpRsrcDescription\n"
        ".long 1252, 0\n"
        "mpRsrcManifestEntry:\n"
        ".rva mpRsrcManifest\n"
        ".long mpRsrcManifestEnd - mpRsrcManifest\n"
        ".long 0, 0\n"

        // The type name: a length, then UTF-16 code units.
        "mpRsrcTypeName:\n"
        ".short 6, 'G', 'M', 'P', 'X', 'M', 'L'\n"

        ".balign 8\n"
        "mpRsrcDescription:\n"
        ".incbin \"" MP_DESCRIPTION_FILE "\"\n"
        "mpRsrcDescriptionEnd:\n"
        ".balign 8\n"
        "mpRsrcManifest:\n"
        ".incbin \"" MP_MANIFEST_FILE "\"\n"
        "mpRsrcManifestEnd:\n"
        ".balign 4\n"
        ".text\n");

#else
#error "no way known to carry the module description on this platform"
#endif
