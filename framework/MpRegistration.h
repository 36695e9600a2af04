// Module kinds and their registration at load. The library's factory keeps a
// registry of module kinds by id; each kind enters it from a static
// MpLoadTimeRegistration object while the library loads, before the host can
// call in. The registry does not change afterwards.
#pragma once

#include "IMpPlugin.h"
#include "MpPlatform.h"

#include <string>

// Builds a new instance for the host object that the host handed to
// createModule, or throws; never returns null. The instance holds no reference
// yet (createModule takes the first). Called on whatever thread the host calls
// createModule from. mpCreateModule<Module> is the routine for a module class
// whose constructor takes the host object.
using CreationRoutine = gmpi::IMpUnknown* (*)(gmpi::IMpUnknown* hostObject);

template <class Module> gmpi::IMpUnknown* mpCreateModule(gmpi::IMpUnknown* hostObject) {
    return static_cast<gmpi::IMpPlugin*>(new Module(hostObject));
}

// One module kind in the factory's registry: its id and the creation routines
// for its instance kinds. The factory owns every record.
struct MpRegistration {
    std::u16string moduleId;
    CreationRoutine createProcessor = nullptr; // instance kind 0
    CreationRoutine createCompanion = nullptr; // instance kind 1
};

// Registers a module kind at load; define one per kind, at namespace scope:
//
//   namespace {
//   MP_REGISTRATION_ORDER MpLoadTimeRegistration registration(u"Vendor Kind",
//                                                             mpCreateModule<Kind>);
//   }
//
// id: the module id, null-terminated UTF-16, the same text as the id attribute
// of the kind's Plugin element in the description; matched exactly (case,
// blanks and every code unit count). The text is copied. createProcessor makes
// instance kind 0, the one that processes sound; createCompanion, when given,
// makes instance kind 1. A kind registered twice keeps one record; the later
// registration's routines replace the earlier ones.
//
// Every exception stays inside: when memory runs out the library still loads,
// without this module kind, and createModule refuses its id.
struct MpLoadTimeRegistration {
    MpLoadTimeRegistration(const char16_t* id, CreationRoutine createProcessor,
                           CreationRoutine createCompanion = nullptr) noexcept;
};
