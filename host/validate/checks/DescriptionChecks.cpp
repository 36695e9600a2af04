// description-*: the description is there, and the module kinds and pins it
// lists are the ones the code has.
#include "Datatypes.h"
#include "RecordingHost.h"
#include "checks/Catalogue.h"
#include "session/CheckSupport.h"
#include "session/Session.h"

#include <set>

namespace mpvalidate {

namespace {

CheckResult present(const CheckContext& context) {
    // Fails with the parser's own message when parsing failed.
    require(context.descriptionProblem.empty(), context.descriptionProblem);
    // parseDescription has refused empty or repeated ids, repeated pins and
    // unknown directions; what is left to see is that something is described.
    require(!context.modules.empty(), "the description lists no module kind");
    return {};
}

CheckResult creatable(const CheckContext& context) {
    // Each module gets a fresh RecordingHost, so no recorded calls carry from one kind to the
    // next. The instance is released right after creation.
    LoadedLibrary loaded = loadLibrary(context);
    for (const ModuleDescription& module : context.modules) {
        mphost::RecordingHost host(64);
        createInstance(loaded.factory, module, host)->Release();
    }
    return {};
}

CheckResult audioPins(const CheckContext& context) {
    // The session assigns a buffer to every described audio pin and fails on a refusal.
    for (const ModuleDescription& module : context.modules) {
        Session session(context, module, 64, true);
    }
    return {};
}

// Sends one block holding only the initial update at offset 0, then checks the host's recorded
// calls in both directions: every posted pin must be a described output, and every described
// output must have posted.
CheckResult initialUpdate(const CheckContext& context) {
    for (const ModuleDescription& module : context.modules) {
        Session session(context, module, 64);
        EventList events;
        events.add(initialUpdateEvent(0));
        session.process(64, events, "the block with the initial update");
        // A set, so repeated messages for one pin count once and count() below is 0 or 1.
        std::set<int32_t> announced;
        for (const MpHostCall& call : session.host.calls()) {
            // Only value and streaming messages concern pins; other recorded calls are ignored.
            if (call.kind != MpHostCall::PinValue && call.kind != MpHostCall::PinStreaming) {
                continue;
            }
            const PinDescription* described = module.findPin(call.pinId);
            require(described != nullptr && described->isOutput(),
                    "the initial update posted a message for pin " + std::to_string(call.pinId) +
                        ", which the description does not list as an output of " + quoted(module));
            announced.insert(call.pinId);
        }
        for (const PinDescription& pin : module.pins) {
            // Input pins pass at once; an output passes only when its id was announced.
            require(!pin.isOutput() || announced.count(pin.id) == 1,
                    "the initial update posted nothing for the described output pin " +
                        std::to_string(pin.id) + " of " + quoted(module));
        }
    }
    return {};
}

// Joins every module's unknown-datatype messages with "; " and reports them as a warning rather
// than a failure.
CheckResult datatypes(const CheckContext& context) {
    std::string unknown;
    for (const ModuleDescription& module : context.modules) {
        for (const std::string& message : mphost::unknownDatatypes(module)) {
            // Only the first message goes in without a separator.
            unknown += (unknown.empty() ? "" : "; ") + message;
        }
    }
    if (!unknown.empty()) {
        return {Status::Warn, unknown + ": a host sends such a pin no value"};
    }
    return {};
}

} // namespace

// The category's checks in run order; catalogue concatenates this list after the library checks.
std::vector<CheckInfo> descriptionChecks() {
    return {
        {"description-present",
         "the library carries a well-formed description listing at least one module kind", present,
         false},
        {"description-creatable", "every described module id can be created with kind 0",
         creatable},
        {"description-datatypes", "every pin's datatype is one a host knows (float, int, bool)",
         datatypes},
        {"description-audio-pins", "every described audio pin accepts a buffer", audioPins},
        {"description-initial-update",
         "the initial update announces every described output pin and no other pin", initialUpdate},
    };
}

} // namespace mpvalidate
