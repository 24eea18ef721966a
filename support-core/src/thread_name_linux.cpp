/*
 * Names threads through pthread_setname_np, cutting the name first because Linux refuses an
 * overlong one rather than shortening it.
 */
#include "support/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace support {
namespace {

void name_thread(pthread_t thread, std::string_view name) {
    // The copy also supplies the closing zero byte that a string_view may lack.
    const std::string kept(name.substr(0, kMaxThreadNameBytes));
    ::pthread_setname_np(thread, kept.c_str());
}

}  // namespace

void set_thread_name(std::thread& thread, std::string_view name) {
    if (thread.joinable()) name_thread(thread.native_handle(), name);
}

void set_current_thread_name(std::string_view name) { name_thread(::pthread_self(), name); }

}  // namespace support
