/*
 * Plays the host side of the frame-surface protocol for tests: the descriptor hands out four
 * static callbacks that store frames, feed queued input, wait for input and record hints. The test
 * drives the same SurfaceHost through the surface_host_ functions, pushing events, pausing the
 * reader and reading back what was recorded. The callbacks and these accessors share one mutex,
 * and one condition variable announces new frames, new input and pause changes alike. Waiters
 * therefore recheck their own condition after each wake-up. A host is created first, then its
 * descriptor is taken, and it must outlive each use of that descriptor.
 */
#include "surface_host.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define QUEUE_SIZE 1024

struct SurfaceHost {
    pthread_mutex_t mutex;
    /* Shared by waiters with different conditions, so it is broadcast; a single signal could wake
       the wrong one. */
    pthread_cond_t changed;
    SurfaceHostEvent queue[QUEUE_SIZE];
    /* The queue is a ring: head is the oldest event and (head + count) % QUEUE_SIZE the next free
       slot. With head 1022 and count 3, the next event goes into slot 1. */
    uint32_t head, count;
    int32_t lie;
    uint32_t* frame;
    /* Counted in pixels, not bytes. It only grows, so a smaller frame reuses the buffer. */
    uint64_t frame_capacity;
    uint32_t width, height;
    uint64_t frames;
    /* A last arrival of 0 means there is no earlier frame to measure from. */
    uint64_t last_arrival_ns, largest_gap_ns;
    int32_t hints, last_hint;
    uint32_t last_wait;
    uint32_t read_count;
    int paused, reader_held;
};

/* The monotonic clock keeps changes to the system time out of the measured gaps. */
static uint64_t now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

/* Uses the realtime clock because pthread_cond_timedwait measures against it for a condition
   variable with default attributes. The deadline is absolute, so repeated wake-ups do not lengthen
   a wait. */
static void deadline_after(struct timespec* t, uint32_t ms) {
    clock_gettime(CLOCK_REALTIME, t);
    t->tv_sec += ms / 1000;
    t->tv_nsec += (long)(ms % 1000) * 1000000L;
    /* Both parts are below one second, so one carry is enough: 700 ms into a second plus 1500 ms
       gives 1200 ms, carried to 2 seconds and 200 ms. Without it the timed wait could fail with
       EINVAL, which the waiting loops do not treat as an end. */
    if (t->tv_nsec >= 1000000000L) {
        t->tv_sec += 1;
        t->tv_nsec -= 1000000000L;
    }
}

static void present_frame(void* context, const uint32_t* pixels, uint32_t width, uint32_t height) {
    SurfaceHost* host = (SurfaceHost*)context;
    uint64_t n = (uint64_t)width * height;
    pthread_mutex_lock(&host->mutex);
    if (n > host->frame_capacity) {
        /* Assigned to a separate pointer so that a failed realloc leaves the old buffer in place. */
        uint32_t* grown = (uint32_t*)realloc(host->frame, n * sizeof(uint32_t));
        if (grown) {
            host->frame = grown;
            host->frame_capacity = n;
        }
    }
    /* When the buffer could not grow, the earlier picture and size stay, yet the frame below still
       counts as arrived. */
    if (n <= host->frame_capacity) {
        memcpy(host->frame, pixels, n * sizeof(uint32_t));
        host->width = width;
        host->height = height;
    }
    uint64_t at = now_ns();
    if (host->last_arrival_ns != 0 && at - host->last_arrival_ns > host->largest_gap_ns)
        host->largest_gap_ns = at - host->last_arrival_ns;
    host->last_arrival_ns = at;
    host->frames += 1;
    pthread_cond_broadcast(&host->changed);
    pthread_mutex_unlock(&host->mutex);
}

static uint32_t read_input_events(void* context, SurfaceHostEvent* out, uint32_t capacity) {
    SurfaceHost* host = (SurfaceHost*)context;
    pthread_mutex_lock(&host->mutex);
    /* Holds the caller here during a pause. Waiting releases the mutex, so the test can still push
       events or end the pause; the broadcast wakes surface_host_wait_reader_held. */
    while (host->paused) {
        host->reader_held = 1;
        pthread_cond_broadcast(&host->changed);
        pthread_cond_wait(&host->changed, &host->mutex);
    }
    host->reader_held = 0;
    uint32_t taken = 0;
    while (taken < capacity && host->count > 0) {
        out[taken++] = host->queue[host->head];
        host->head = (host->head + 1) % QUEUE_SIZE;
        host->count -= 1;
    }
    /* Counts the records really copied, whatever count is answered. With a lie of 5 and 2 events
       queued, room permitting, out gets 2 records, read_count rises by 2 and the answer is 5. */
    host->read_count += taken;
    int32_t lie = host->lie;
    pthread_mutex_unlock(&host->mutex);
    return lie >= 0 ? (uint32_t)lie : taken;
}

/* Answers 1 when an event is queued and leaves it there for read_input_events. Frames and pause
   changes also wake it, so it loops until the count or the timeout decides. */
static uint32_t wait_for_input(void* context, uint32_t timeout_ms) {
    SurfaceHost* host = (SurfaceHost*)context;
    struct timespec deadline;
    deadline_after(&deadline, timeout_ms);
    pthread_mutex_lock(&host->mutex);
    host->last_wait = timeout_ms;
    int result = 0;
    while (host->count == 0 && result != ETIMEDOUT) result = pthread_cond_timedwait(&host->changed, &host->mutex, &deadline);
    uint32_t pending = host->count > 0;
    pthread_mutex_unlock(&host->mutex);
    return pending;
}

static void set_hint(void* context, int32_t hint) {
    SurfaceHost* host = (SurfaceHost*)context;
    pthread_mutex_lock(&host->mutex);
    host->hints += 1;
    host->last_hint = hint;
    pthread_mutex_unlock(&host->mutex);
}

/* calloc already gives an empty queue, no frame and no pause. The lie and the last hint need -1,
   since 0 would be a count to answer and a possible hint. */
SurfaceHost* surface_host_new(void) {
    SurfaceHost* host = (SurfaceHost*)calloc(1, sizeof(SurfaceHost));
    if (!host) return NULL;
    pthread_mutex_init(&host->mutex, NULL);
    pthread_cond_init(&host->changed, NULL);
    host->lie = -1;
    host->last_hint = -1;
    return host;
}

/* No thread may still be inside a callback or waiting, because the mutex and condition variable
   are destroyed here. */
void surface_host_free(SurfaceHost* host) {
    if (!host) return;
    pthread_cond_destroy(&host->changed);
    pthread_mutex_destroy(&host->mutex);
    free(host->frame);
    free(host);
}

/* Returned by value, but context is the bare host pointer, so a copy of the descriptor does not
   keep the host alive. */
SurfaceHostDescriptor surface_host_descriptor(SurfaceHost* host) {
    SurfaceHostDescriptor d;
    d.version = 1;
    d.size = (uint32_t)sizeof(SurfaceHostDescriptor);
    d.context = host;
    d.present_frame = present_frame;
    d.read_input_events = read_input_events;
    d.wait_for_input = wait_for_input;
    d.set_hint = set_hint;
    return d;
}

void surface_host_push(SurfaceHost* host, SurfaceHostEvent event) {
    pthread_mutex_lock(&host->mutex);
    /* A full queue drops the new event and keeps the older ones. */
    if (host->count < QUEUE_SIZE) {
        host->queue[(host->head + host->count) % QUEUE_SIZE] = event;
        host->count += 1;
    }
    pthread_cond_broadcast(&host->changed);
    pthread_mutex_unlock(&host->mutex);
}

void surface_host_lie_about_count(SurfaceHost* host, int32_t count) {
    pthread_mutex_lock(&host->mutex);
    host->lie = count;
    pthread_mutex_unlock(&host->mutex);
}

uint64_t surface_host_frames(SurfaceHost* host) {
    pthread_mutex_lock(&host->mutex);
    uint64_t n = host->frames;
    pthread_mutex_unlock(&host->mutex);
    return n;
}

/* The count is the total since creation, not frames from now on. To wait for two more, pass
   surface_host_frames plus 2. */
int surface_host_wait_frames(SurfaceHost* host, uint64_t count, uint32_t timeout_ms) {
    struct timespec deadline;
    deadline_after(&deadline, timeout_ms);
    pthread_mutex_lock(&host->mutex);
    int result = 0;
    while (host->frames < count && result != ETIMEDOUT)
        result = pthread_cond_timedwait(&host->changed, &host->mutex, &deadline);
    /* Checked again after the loop, so a frame that arrives just as the time runs out still
       counts. */
    int reached = host->frames >= count;
    pthread_mutex_unlock(&host->mutex);
    return reached;
}

int surface_host_last_frame(SurfaceHost* host, uint32_t* pixels, uint64_t capacity, uint32_t* width,
                            uint32_t* height) {
    pthread_mutex_lock(&host->mutex);
    int have = host->frames > 0;
    if (have) {
        uint64_t n = (uint64_t)host->width * host->height;
        /* Only the copy is cut to capacity. The reported width and height remain those of the full
           frame, so the caller can tell that pixels are missing. */
        if (n > capacity) n = capacity;
        memcpy(pixels, host->frame, n * sizeof(uint32_t));
        *width = host->width;
        *height = host->height;
    }
    pthread_mutex_unlock(&host->mutex);
    return have;
}

/* Updated only when a frame arrives, so a stall still going on does not show yet. */
uint64_t surface_host_largest_gap_ns(SurfaceHost* host) {
    pthread_mutex_lock(&host->mutex);
    uint64_t gap = host->largest_gap_ns;
    pthread_mutex_unlock(&host->mutex);
    return gap;
}

/* The last arrival is cleared too; otherwise the time between the last frame before the reset and
   the first after it would count as a gap. */
void surface_host_reset_gap(SurfaceHost* host) {
    pthread_mutex_lock(&host->mutex);
    host->largest_gap_ns = 0;
    host->last_arrival_ns = 0;
    pthread_mutex_unlock(&host->mutex);
}

int32_t surface_host_hint_count(SurfaceHost* host) {
    pthread_mutex_lock(&host->mutex);
    int32_t n = host->hints;
    pthread_mutex_unlock(&host->mutex);
    return n;
}

/* Stays -1 until the first hint arrives. */
int32_t surface_host_last_hint(SurfaceHost* host) {
    pthread_mutex_lock(&host->mutex);
    int32_t n = host->last_hint;
    pthread_mutex_unlock(&host->mutex);
    return n;
}

uint32_t surface_host_last_wait(SurfaceHost* host) {
    pthread_mutex_lock(&host->mutex);
    uint32_t n = host->last_wait;
    pthread_mutex_unlock(&host->mutex);
    return n;
}

/* Reading and clearing under one lock means no record is counted twice or lost between calls. */
uint32_t surface_host_take_read_count(SurfaceHost* host) {
    pthread_mutex_lock(&host->mutex);
    uint32_t n = host->read_count;
    host->read_count = 0;
    pthread_mutex_unlock(&host->mutex);
    return n;
}

/* The broadcast matters when the pause ends: it wakes the held reader to check the flag again. */
void surface_host_pause(SurfaceHost* host, int paused) {
    pthread_mutex_lock(&host->mutex);
    host->paused = paused;
    pthread_cond_broadcast(&host->changed);
    pthread_mutex_unlock(&host->mutex);
}

/* The reader counts as held only once it calls read_input_events during a pause, so pausing alone
   does not satisfy this wait. */
int surface_host_wait_reader_held(SurfaceHost* host, uint32_t timeout_ms) {
    struct timespec deadline;
    deadline_after(&deadline, timeout_ms);
    pthread_mutex_lock(&host->mutex);
    int result = 0;
    while (!host->reader_held && result != ETIMEDOUT)
        result = pthread_cond_timedwait(&host->changed, &host->mutex, &deadline);
    int held = host->reader_held;
    pthread_mutex_unlock(&host->mutex);
    return held;
}
