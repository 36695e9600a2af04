// A module written against the bare interface, for tests of what drives a
// module (the driver, mphost run's block engine): it answers every interface
// question with a refusal, counts no references (the test owns it), activates
// and takes every buffer, and accepts every message. A test's module derives
// from it and overrides processBlock and what else it needs.
#pragma once

#include "IMpModuleHost.h"
#include "IMpPlugin.h"
#include "MpResult.h"

class BareModule : public gmpi::IMpPlugin {
public:
    explicit BareModule(IMpModuleHost& host) : host(host) {}
    int32_t MP_STDCALL QueryInterface(const MpGuid&, void** out) override {
        *out = nullptr;
        return mpUnsupported;
    }
    int32_t MP_STDCALL AddRef() override { return 1; }
    int32_t MP_STDCALL Release() override { return 1; }
    int32_t MP_STDCALL activate() override { return mpOk; }
    int32_t MP_STDCALL assignBuffer(int32_t, float*) override { return mpOk; }
    int32_t MP_STDCALL acceptMessage(int32_t, int32_t, int32_t) override { return mpOk; }

    // The host object the module was made with.
    IMpModuleHost& host;
};
