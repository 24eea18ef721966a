// The run loop a Linux editor view needs from its host (IRunLoop, asked of the plug frame): the
// view registers file descriptors to watch (IEventHandler) and timers (ITimerHandler), and the
// host calls them back on the thread that drives the view.
#pragma once

#include <cstdint>

#include "vst3_abi/funknown.hpp"

namespace vst3_abi {

class IEventHandler : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

    virtual void onFDIsSet(std::int32_t fd) = 0;  // slot 3

protected:
    ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

    virtual void onTimer() = 0;  // slot 3

protected:
    ~ITimerHandler() = default;
};

class IRunLoop : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

    virtual tresult registerEventHandler(IEventHandler* handler, std::int32_t fd) = 0;  // slot 3
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, std::uint64_t milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;  // slot 6

protected:
    ~IRunLoop() = default;
};

}  // namespace vst3_abi
