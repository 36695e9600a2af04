/*
 * Builds the timed events the benchmarks send and brings one converter, made through a factory,
 * into a chosen state. Converter creates the module, gives it the output buffer as pin 1 and
 * activates it. startStreaming then sends the input value and an initial update in two separate
 * blocks, while spend sends the value and follows it with a block that has no events.
 */
#include "BenchModule.h"

#include "MpResult.h"
#include "Quorvale.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace bench {

MpTimedEvent valueEvent(int32_t offset, float seconds) {
    MpTimedEvent e{};
    e.sampleOffset = offset;
    e.kind = evPinValue;
    e.pinId = 0;
    e.byteCount = sizeof(seconds);
    std::memcpy(e.inlineBytes, &seconds, sizeof(seconds));
    return e;
}

MpTimedEvent initialUpdateEvent(int32_t offset) {
    MpTimedEvent e{};
    e.sampleOffset = offset;
    e.kind = evInitialUpdate;
    return e;
}

const MpTimedEvent* chain(MpTimedEvent* events, int32_t count) {
    if (count <= 0) {
        return nullptr;
    }
    // For count 3, events 0 and 1 point to their successors and event 2 ends the list; count 1
    // skips the loop entirely.
    for (int32_t i = 0; i + 1 < count; ++i) {
        events[i].next = &events[i + 1];
    }
    events[count - 1].next = nullptr;
    return events;
}

Converter::Converter(gmpi::IMpFactory& factory, MpTestHost& host, float* buffer) {
    void* out = nullptr;
    if (factory.createModule(quorvaleModuleId, 0, &host, &out) != mpOk) {
        throw std::runtime_error("createModule refused the converter");
    }
    module = static_cast<gmpi::IMpPlugin*>(out);
    if (module->assignBuffer(1, buffer) != mpOk || module->activate() != mpOk) {
        // Releases before throwing, since a constructor that throws never reaches the destructor.
        module->Release();
        throw std::runtime_error("the converter refused its buffer or activation");
    }
}

Converter::Converter(Converter&& other) noexcept : module(std::exchange(other.module, nullptr)) {}

Converter::~Converter() {
    if (module != nullptr) {
        module->Release();
    }
}

void Converter::startStreaming(int32_t blockSize) {
    MpTimedEvent value = valueEvent(0, inputSeconds);
    module->processBlock(blockSize, &value);
    MpTimedEvent update = initialUpdateEvent(0);
    module->processBlock(blockSize, &update);
}

void Converter::spend(int32_t blockSize) {
    MpTimedEvent value = valueEvent(0, inputSeconds);
    module->processBlock(blockSize, &value);
    module->processBlock(blockSize, nullptr);
}

} // namespace bench
