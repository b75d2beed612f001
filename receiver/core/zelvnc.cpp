// zelvnc, the receiver: start-up, the main loop and shut-down.
#include "box_root.h"
#include "commands.h"
#include "control_socket.h"
#include "cursor.h"
#include "daemon_link.h"
#include "input_threads.h"
#include "markers.h"
#include "mutex_lock.h"
#include "nd.h"
#include "notices.h"
#include "osd_screens.h"
#include "output_change.h"
#include "presenters.h"
#include "protocol.h"
#include "resolution.h"
#include "screen.h"
#include "screen_modes.h"
#include "usb_audio.h"
#include "usb_mode.h"
#include "vnc_session.h"
#include "volume.h"
#include "wmtapi.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void write_pid_file() {
    FILE *f = fopen(box_path("/var/run/zelvnc.pid").c_str(), "w");
    if (!f) {
        perror("create /var/run/zelvnc.pid :");
        exit(-1);
    }
    fprintf(f, "%d", (int)getpid());
    fclose(f);
}

void open_audio() {
    dev_dsp = open(box_path("/dev/dsp").c_str(), O_WRONLY | O_NONBLOCK);
    if (dev_dsp < 0) perror("/dev/dsp");
    box_system("echo " + std::to_string(dev_dsp) + " > " DSP_FD_FILE);
}

// The output set-up for one valid -w code.
void set_output_code(int code) {
    output_size size;
    resolution_size(code, &size);
    resolution = code;
    if (jdec.osd_layer) init_ge(0, code, &jdec); // a second -w replaces the layer of the first
    init_ge(1, code, &jdec);
    screen_show_fill_planes();
    nd_set_resolution(&jdec, size.w, size.h);
    nd_set_max_src_dim(&jdec, size.w, size.h);
    draw_osd(&jdec, code, OSD_MODE_INFO_START, &_osdinfo);
}

// -w with one of the codes 0-4 sets the output up; anything else is ignored without a word.
void parse_command_line(int argc, char **argv) {
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, ":w:")) != -1) {
        if (c != 'w') continue;
        if (optarg[0] >= '0' && optarg[0] < '0' + RESOLUTION_CODES && optarg[1] == '\0') set_output_code(optarg[0] - '0');
    }
}

void start_up(int argc, char **argv) {
    printf("zelvnc pid=%d, ppid=%d\n", (int)getpid(), (int)getppid());
    if (init_socket() != 0) {
        printf("open socket error, error is %s\n", strerror(errno));
        exit(-1);
    }
    write_pid_file();
    open_audio();
    presenter_table_alloc();
    static char *nd_argv[4] = {const_cast<char *>("zelvnc"), const_cast<char *>("-"), const_cast<char *>("1"),
                               const_cast<char *>("1")};
    if (nd_init(&jdec, 4, nd_argv) == 0) {
        printf("\n nd_init success!!!!!!!!!!!!!");
    } else {
        printf("\n nd_init faile!!!!");
        box_system("/bin/reboot.sh");
    }
    _osdinfo.started = 1;
    set_audio_volume(volume);
    parse_command_line(argc, argv);
    clear_screen(&jdec, ND_DISP_FB_NUM);
    start_input_threads();
    start_usb_watcher();
    box_system("rm -f " MARKER_BROADCASTING);
    box_system("sh /bin/usb_device.sh &");
    check_res_file();
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) present_pos[i] = -1;
}

void send_info_request() {
    if (first_time != 1 || connection == 0) return;
    first_time = 0;
    if (send_msg(MSG_GETINFO) == -1) {
        perror("GETINFO write 222222222222");
        first_time = 1;
    }
}

// While "/tmp/test.jpg" exists, it is shown small at (100, 100) on every pass.
void show_test_picture() {
    {
        MutexLock lock(osd_mutex); // the screens switch the planes under it, the remote's MENU key among them
        screen_show_video_plane();
    }
    printf("\n test jpg!!!!!!!!");
    sleep(1);
    MutexLock lock(decode_mutex); // the display layer's context is lent to the picture and given back
    jdec_t saved = jdec;
    jdec_fb frame;
    if (wmt_jdec_file(&jdec, box_path(MARKER_TEST_PICTURE).c_str(), &frame) == 0) {
        vpp_view_t view;
        wmt_vpp_vpu_get_view(&view);
        view.src_width = view.vir_width = 1024;
        view.src_height = view.vir_height = 768;
        view.vis_width = view.vis_height = 200;
        view.pos_x = view.pos_y = 100;
        view.off_x = view.off_y = 0;
        wmt_jdec_show(&jdec, &frame, &view);
        wmt_jdec_fb_free(&jdec, &frame);
    }
    jdec = saved;
    screen_show_info_planes();
}

[[noreturn]] void shut_down() {
    stop_all_sessions(); // no session's thread may touch the display buffers once they are gone
    if (dev_dsp >= 0) close(dev_dsp);
    nd_exit(&jdec);
    box_system("rm -f " MARKER_SHUTDOWN);
    box_system("killall -9 wpsd");
    exit(0);
}

// One pass of the main loop; false when the shut-down marker was found.
bool handle_event() {
    if (handle_socket() == 1) fprintf(stderr, "%s:handle_socket() return 1\n", "handle_event");
    send_info_request();
    activate_pending_presenter();
    if (box_exists(MARKER_CURSOR_TEST)) reload_test_cursor(&jdec);
    if (box_exists(MARKER_SHUTDOWN)) return false;
    blackout_step();
    broadcast_step();
    firmware_step();
    factory_test_step();
    if (box_exists(MARKER_TEST_PICTURE)) show_test_picture();
    usb_mode_step();
    return true;
}

} // namespace

int main(int argc, char **argv) {
    signal(SIGPIPE, SIG_IGN); // a daemon gone mid-write is a failed write, not the end of the box
    setvbuf(stdout, nullptr, _IOLBF, 0);
    start_up(argc, argv);
    while (handle_event()) {
    }
    shut_down();
}
