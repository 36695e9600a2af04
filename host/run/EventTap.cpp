/*
 * Copies each event of the handed list, with extraData and next nulled, then passes the list on
 * unchanged.
 */
#include "EventTap.h"

namespace mphost {

void EventTap::processBlock(int32_t sampleFrames, const MpTimedEvent* events) {
    for (const MpTimedEvent* event = events; event != nullptr; event = event->next) {
        MpTimedEvent kept = *event;
        kept.extraData = nullptr;
        kept.next = nullptr;
        delivered_.push_back(kept);
    }
    module_.processBlock(sampleFrames, events);
}

} // namespace mphost
