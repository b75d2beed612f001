// The two input threads, started once by start-up after the frame buffers are cleared.
#ifndef INPUT_THREADS_H
#define INPUT_THREADS_H

// Starts handle_ir_thread and handle_mouse_thread (each detaches itself); a thread that cannot be started
// is reported and the receiver runs without it.
void start_input_threads();

#endif
