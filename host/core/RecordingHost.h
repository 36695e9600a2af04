// A host object for tools and tests: implements IMpModuleHost, answers
// queryBlockSize with a settable block size, and records every call a module
// makes with its arguments, and its use of the host's reference count.
// Recording allocates nothing: the calls go into a table sized at
// construction (calls past its end are counted, not kept) and a posted value
// keeps its first bytes inline, so the host can serve a module while its
// allocations are being counted. The caller owns the object and must keep it
// alive while any module holds it; the reference count is tracked but never
// frees it. Not thread-safe; use one per thread.
#pragma once

#include "IMpModuleHost.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mphost {

struct HostCall {
    enum Kind { PinValue, PinStreaming, Sleep, BlockSize, Slot6 };
    // A posted value keeps this many of its bytes; valueSize tells the whole.
    static constexpr int32_t keptValueBytes = 16;

    HostCall(Kind kind, int32_t position = 0, int32_t pinId = 0, int32_t flag = 0)
        : kind(kind), position(position), pinId(pinId), flag(flag) {}

    Kind kind;
    int32_t position;
    int32_t pinId;
    int32_t flag;          // postPinStreaming's streaming flag
    int32_t valueSize = 0; // postPinValue's byte count; 0 when it passed no bytes
    std::array<unsigned char, keptValueBytes> valueBytes{};

    // The bytes of a posted value that were kept: all of them unless valueCut().
    std::span<const unsigned char> value() const;
    bool valueCut() const { return valueSize > keptValueBytes; }

    bool operator==(const HostCall&) const = default;
};

class RecordingHost : public IMpModuleHost {
public:
    static constexpr size_t defaultCapacity = 4096;

    // Allocates the table for `capacity` calls; nothing after this allocates.
    explicit RecordingHost(int32_t blockSize = 128, size_t capacity = defaultCapacity);
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;
    virtual ~RecordingHost() = default;

    int32_t MP_STDCALL QueryInterface(const MpGuid& iid, void** out) override;
    int32_t MP_STDCALL AddRef() override;
    int32_t MP_STDCALL Release() override;
    int32_t MP_STDCALL postPinValue(int32_t blockPosition, int32_t pinId, int32_t size,
                                    const void* data) override;
    int32_t MP_STDCALL postPinStreaming(int32_t blockPosition, int32_t pinId,
                                        int32_t isStreaming) override;
    int32_t MP_STDCALL requestSleep() override;
    int32_t MP_STDCALL reservedSlot6() override;
    int32_t MP_STDCALL queryBlockSize(int32_t* out) override;

    // The calls since the last clearCalls, in order, at most the capacity of
    // them; queryBlockSize only when recordBlockSizeQueries.
    const std::vector<HostCall>& calls() const { return calls_; }
    // How many calls were made since the last clearCalls, kept or not.
    size_t recorded() const { return recorded_; }
    // Forgets the recorded calls (not the counts below).
    void clearCalls();

    // Handed out by queryBlockSize.
    int32_t blockSize;
    // Whether queryBlockSize calls are recorded too.
    bool recordBlockSizeQueries = false;
    // When false, QueryInterface refuses IMpModuleHost.
    bool offerServices = true;
    // Result returned by every service operation.
    int32_t serviceResult = 0;

    // 1 for the owner's reference, plus the references handed out and not
    // given back.
    int32_t refCount = 1;
    int32_t addRefCalls = 0;
    int32_t releaseCalls = 0;
    int32_t servicesQueries = 0; // QueryInterface calls for IMpModuleHost
    int32_t blockSizeQueries = 0;
    int32_t sleepRequests = 0;

private:
    void record(const HostCall& call);

    std::vector<HostCall> calls_;
    size_t capacity_;
    size_t recorded_ = 0;
};

} // namespace mphost
