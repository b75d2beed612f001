#include "input_threads.h"

#include "mouse.h"
#include "remote.h"

#include <cstdio>
#include <cstring>

pthread_t ir_handle, mouse_handle;

void start_input_threads() {
    int err = pthread_create(&ir_handle, nullptr, handle_ir_thread, nullptr);
    if (err != 0) fprintf(stderr, "handle_ir_thread: %s\n", strerror(err));
    err = pthread_create(&mouse_handle, nullptr, handle_mouse_thread, nullptr);
    if (err != 0) fprintf(stderr, "handle_mouse_thread: %s\n", strerror(err));
}
