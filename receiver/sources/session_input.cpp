/*
 * Input threads read client[slot] and finish using the session within one hold of that slot's
 * mutex; take_session swaps in null under the same mutex, so it returns only once no call here
 * still uses the session.
 */
#include "session_input.h"

#include "mutex_lock.h"
#include "vnc_bounded_calls.h"
#include "vnc_ext.h"
#include "vnc_session.h"

// One initialiser per slot: this list must grow with SESSION_SLOT_COUNT.
pthread_mutex_t session_input_mutex[SESSION_SLOT_COUNT] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
                                                            PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};

rfbClient *take_session(int slot) {
    MutexLock lock(session_input_mutex[slot]);
    return client[slot].exchange(nullptr);
}

bool session_send_key(int slot, uint32_t keysym, bool down) {
    MutexLock lock(session_input_mutex[slot]);
    rfbClient *cl = client[slot];
    return cl && vncx::SendKeyEvent(cl, keysym, down ? TRUE : FALSE);
}

bool session_send_pointer(int slot, int x, int y, int buttons) {
    MutexLock lock(session_input_mutex[slot]);
    rfbClient *cl = client[slot];
    return cl && vncx::SendPointerEvent(cl, x, y, buttons);
}

bool session_screen_size(int slot, int *width, int *height) {
    MutexLock lock(session_input_mutex[slot]);
    rfbClient *cl = client[slot];
    if (!cl) return false;
    // Takes the session's write lock inside the input mutex, the same order as the sends.
    vnc_screen_size(cl, width, height);
    return true;
}
