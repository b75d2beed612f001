// The record behind each session's rfbClient, shared by the files that extend libvncclient: the added members
// (vnc_ext.cpp), what the listen-mode set-up keeps (vnc_listen.cpp), the session's write lock (vnc_bounded_calls.cpp)
// and the rectangle whose contents are arriving (vnc_rect_stream.cpp). Nothing outside them includes it.
#ifndef VNC_RECORD_H
#define VNC_RECORD_H

#include "vnc_ext.h"

#include <pthread.h>
#include <rfb/rfbclient.h>
#include <stddef.h>
#include <stdint.h>
#include <vector>

class SessionStop;

// The added members; what the set-up needs to clean up after the library when a handshake fails (the
// library then releases the record but not the frame buffer its hook allocated); and the rectangle whose
// contents are arriving, with the parts of it the hooks delivered: the rest the library wrote into the frame
// buffer. The vectors keep their room from one rectangle to the next.
struct ext_record {
    vnc_ext ext{};
    MallocFrameBufferProc malloc_hook = nullptr;
    uint8_t *frame_buffer = nullptr;
    pthread_mutex_t write_mutex; // the session's write lock
    int listen_fd = -1;          // bound by vnc_listen, taken by the listen mode's wait
    int wake_fd = -1;            // vnc_wake_on's descriptor
    SessionStop *stop = nullptr; // vnc_stop_through's
    bool rect_open = false;
    vnc_rect area{};
    std::vector<vnc_rect> delivered;
    bool tile_filled = false; // the last part kept was a solid fill (a tile's background) ...
    uint32_t tile_pixel = 0;  // ... of this colour
    std::vector<int> bands;      // scratch of the search for what is left
    std::vector<vnc_rect> spans; // likewise
    bool paints_frame_buffer = false; // the open rectangle's coding writes pixels into the frame buffer
    uint8_t header_head[sz_rfbFramebufferUpdateRectHeader]; // see rect_coding
    size_t header_head_len = 0;
};

// The record of a session made by vnc_get_client; null for any other.
ext_record *record_of(rfbClient *cl);

#endif
