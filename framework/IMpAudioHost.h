// The host's audio settings for one module instance: the sample rate. An
// optional interface of ours, beside IMpModuleHost: a host of ours (the test
// host, mphost run, validate, the LV2 adapter) offers it on the same host
// object; a host without it (the modular host's own) refuses the identifier,
// and the module base then reports a rate of 0, meaning "unknown".
//
// The module base asks the host object for it once, when the instance is
// built (after IMpModuleHost), keeps that one reference for the instance's
// whole life and releases it once when the instance is destroyed; it never
// calls AddRef. A module reads the rate through MpBase::sampleRate(), never
// through this interface.
//
// Every call comes from inside one of the host's own calls into the instance
// (createModule, activate, processBlock), never from a thread of the
// library's. The library ignores every result code and reads values only
// from out-arguments.
#pragma once

#include "IMpUnknown.h"

#include <array>
#include <bit>

// {9AC1B707-0F97-442B-A5F4-C5D45DC8728D}
inline constexpr MpGuid MP_IID_AUDIO_HOST = {
    0x9AC1B707, 0x0F97, 0x442B, {0xA5, 0xF4, 0xC5, 0xD4, 0x5D, 0xC8, 0x72, 0x8D}};

static_assert(std::bit_cast<std::array<uint8_t, 16>>(MP_IID_AUDIO_HOST) ==
              std::array<uint8_t, 16>{0x07, 0xB7, 0xC1, 0x9A, 0x97, 0x0F, 0x2B, 0x44, 0xA5, 0xF4,
                                      0xC5, 0xD4, 0x5D, 0xC8, 0x72, 0x8D});

// Slots 0 to 2 are IMpUnknown's; the host accepts MP_IID_AUDIO_HOST and
// MP_IID_UNKNOWN for this object as for its other interfaces.
class IMpAudioHost : public gmpi::IMpUnknown {
public:
    // Slot 3. [any of the host's calls into the instance, from createModule
    // on] Writes the samples per second of every buffer the host hands the
    // instance to sampleRate, which must not be null: a finite value above
    // 0. The host answers the same rate from the instance's activate to its
    // destruction; a host that changes its rate builds new instances.
    virtual int32_t MP_STDCALL querySampleRate(double* sampleRate) = 0;

protected:
    ~IMpAudioHost() = default;
};
