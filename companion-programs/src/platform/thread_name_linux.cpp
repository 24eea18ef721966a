/*
 * Copies the cut name first, because pthread_setname_np needs a terminated string and refuses a
 * longer one.
 */
#include "platform/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace companion_programs::platform {

void set_current_thread_name(std::string_view name) {
    const std::string kept(name.substr(0, kMaxThreadNameBytes));
    ::pthread_setname_np(::pthread_self(), kept.c_str());
}

}  // namespace companion_programs::platform
