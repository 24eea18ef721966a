/* A frame-surface host written in C, as a host in another language would be: it keeps the newest
 * frame, hands out scripted input records, records the hints and waits, and lets a test wait for a
 * frame count. Every call is safe from the editor's thread while the test's thread reads. */
#ifndef PLAYER_KIT_VST_TESTS_SURFACE_HOST_H
#define PLAYER_KIT_VST_TESTS_SURFACE_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The protocol's records as C declares them. */
typedef struct SurfaceHostEvent {
    int32_t kind;
    int32_t arg;
    uint32_t modifiers;
    int32_t value;
    float x;
    float y;
} SurfaceHostEvent;

typedef struct SurfaceHostDescriptor {
    uint32_t version;
    uint32_t size;
    void* context;
    void (*present_frame)(void* context, const uint32_t* pixels, uint32_t width, uint32_t height);
    uint32_t (*read_input_events)(void* context, SurfaceHostEvent* out, uint32_t capacity);
    uint32_t (*wait_for_input)(void* context, uint32_t timeout_ms);
    void (*set_hint)(void* context, int32_t hint);
} SurfaceHostDescriptor;

typedef struct SurfaceHost SurfaceHost;

SurfaceHost* surface_host_new(void);
void surface_host_free(SurfaceHost* host);
/* The descriptor whose callbacks reach this host (version 1, size 48). */
SurfaceHostDescriptor surface_host_descriptor(SurfaceHost* host);

void surface_host_push(SurfaceHost* host, SurfaceHostEvent event);
/* read_input_events answers this count instead of the true one when not negative. */
void surface_host_lie_about_count(SurfaceHost* host, int32_t count);

uint64_t surface_host_frames(SurfaceHost* host);
/* 1 when `count` frames have arrived within `timeout_ms`. */
int surface_host_wait_frames(SurfaceHost* host, uint64_t count, uint32_t timeout_ms);
/* Copies the newest frame (at most `capacity` pixels) and its size; 0 when none came. */
int surface_host_last_frame(SurfaceHost* host, uint32_t* pixels, uint64_t capacity, uint32_t* width,
                            uint32_t* height);
/* The largest gap between two frames since the last reset, in nanoseconds. */
uint64_t surface_host_largest_gap_ns(SurfaceHost* host);
void surface_host_reset_gap(SurfaceHost* host);
int32_t surface_host_hint_count(SurfaceHost* host);
int32_t surface_host_last_hint(SurfaceHost* host);
uint32_t surface_host_last_wait(SurfaceHost* host);
/* The events read since the last call to this, for checking how many records were taken. */
uint32_t surface_host_take_read_count(SurfaceHost* host);

/* While paused, read_input_events holds the editor's thread until the pause ends; the wait
 * answers 1 once the thread is held. */
void surface_host_pause(SurfaceHost* host, int paused);
int surface_host_wait_reader_held(SurfaceHost* host, uint32_t timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
