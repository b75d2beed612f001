#include "input_threads.h"

#include "mouse.h"
#include "remote.h"

#include <cstdio>
#include <cstring>
#include <pthread.h>

namespace {

// The threads' handles, kept as the box keeps them: each thread detaches itself, nobody joins it.
pthread_t ir_handle, mouse_handle;

} // namespace

void start_input_threads() {
    int err = pthread_create(&ir_handle, nullptr, handle_ir_thread, nullptr);
    if (err != 0) fprintf(stderr, "handle_ir_thread: %s\n", strerror(err));
    err = pthread_create(&mouse_handle, nullptr, handle_mouse_thread, nullptr);
    if (err != 0) fprintf(stderr, "handle_mouse_thread: %s\n", strerror(err));
}
