// `mphost lv2`: reads a module description (XML) and the LV2 facts (JSON),
// builds the bundle and writes its Turtle files and the adapter's tables.
// mp_add_module_library(... LV2) runs it at build time.
#pragma once

#include "Lv2Bundle.h"

#include <string>
#include <string_view>

namespace mplv2 {

struct Lv2GeneratorOptions {
    std::string description; // the description file (XML)
    std::string facts;       // the LV2 facts file (JSON); empty: none
    std::string library;     // the library's name
    std::string bundle;      // the folder for manifest.ttl and <library>.ttl; empty: not written
    std::string tables;      // the C++ source of the tables; empty: not written
};

// Builds the bundle from the description's and the facts' texts (the facts
// text empty: no facts). Throws mphost::HostError with one message on a
// description the tools refuse or on facts buildLv2Bundle refuses.
Lv2Bundle generateLv2Bundle(std::string_view descriptionXml, std::string_view factsJson,
                            const std::string& library);

// Reads the files, builds the bundle and writes what the options ask for.
// Each file is written under a temporary name beside it and renamed when
// complete, and left as it was when its text is unchanged (so the build
// recompiles nothing); a failure leaves no half-written file. Throws
// mphost::HostError naming the file or the fact.
Lv2Bundle runLv2Generator(const Lv2GeneratorOptions& options);

} // namespace mplv2
