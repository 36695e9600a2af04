// A stand-in for a module between the run's host and the module itself: it
// passes every call on unchanged and keeps the stream-status events of each
// list processBlock hands over, which the driver adds on its own (a run's
// plan does not hold them), so the block's record can show them.
//
// The tap does not own the module, which must outlive it. Its reference
// count is the module's (AddRef and Release pass through). Not thread-safe.
#pragma once

#include "IMpPlugin.h"
#include "MpTimedEvent.h"

#include <vector>

namespace mphost {

class EventTap final : public gmpi::IMpPlugin {
public:
    explicit EventTap(gmpi::IMpPlugin& module) : module_(module) {}

    // The events of every list handed over since clear(), every kind, in
    // list order; extraData and next are not kept (null).
    const std::vector<MpTimedEvent>& delivered() const { return delivered_; }
    void clear() { delivered_.clear(); }

    int32_t MP_STDCALL QueryInterface(const MpGuid& iid, void** object) override {
        return module_.QueryInterface(iid, object);
    }
    int32_t MP_STDCALL AddRef() override { return module_.AddRef(); }
    int32_t MP_STDCALL Release() override { return module_.Release(); }
    int32_t MP_STDCALL activate() override { return module_.activate(); }
    int32_t MP_STDCALL assignBuffer(int32_t pinId, float* buffer) override {
        return module_.assignBuffer(pinId, buffer);
    }
    void MP_STDCALL processBlock(int32_t sampleFrames, const MpTimedEvent* events) override;
    int32_t MP_STDCALL acceptMessage(int32_t a, int32_t b, int32_t c) override {
        return module_.acceptMessage(a, b, c);
    }

private:
    gmpi::IMpPlugin& module_;
    std::vector<MpTimedEvent> delivered_;
};

} // namespace mphost
