#include "io_deadline.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stddef.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct watch {
    int fd; // the watchdog's own descriptor for the socket
    Clock::time_point deadline;
    std::chrono::seconds length;
    IoDeadline::Following following;
    bool expired;
};

// When data last arrived on the socket, as the kernel counts it; false where it does not say.
bool last_arrival(int fd, Clock::time_point now, Clock::time_point *at) {
    struct tcp_info info {};
    socklen_t len = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return false;
    if (len < offsetof(struct tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv) return false;
    *at = now - std::chrono::milliseconds(info.tcpi_last_data_recv);
    return true;
}

// Whether a deadline that has come is moved on: data arrived within its length, so it now runs from then.
bool moved_by_progress(watch &w, Clock::time_point now) {
    Clock::time_point arrived;
    if (w.following != IoDeadline::arrivals || !last_arrival(w.fd, now, &arrived)) return false;
    if (arrived + w.length <= now) return false;
    w.deadline = arrived + w.length;
    return true;
}

// The watchdog's table, guarded by `mutex`; the thread sleeps on `changed` until the earliest deadline, and
// a new deadline wakes it to look again. Made once and never destroyed: the thread still waits on it while
// the process exits.
struct watchdog_state {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, watch> watches;
    int next_id = 0;
    // When the watchdog wakes next by itself. Only a deadline before it wakes the watchdog: a call a session
    // makes per message must not cost another thread's wake-up.
    Clock::time_point wakes_at = Clock::time_point::max();
};

void watchdog(watchdog_state *st) {
    std::unique_lock<std::mutex> lock(st->mutex);
    for (;;) {
        Clock::time_point now = Clock::now(), next = Clock::time_point::max();
        for (auto &entry : st->watches) {
            watch &w = entry.second;
            if (w.expired) continue;
            if (w.deadline > now || moved_by_progress(w, now)) {
                if (w.deadline < next) next = w.deadline;
                continue;
            }
            shutdown(w.fd, SHUT_RDWR);
            w.expired = true;
            fprintf(stderr, "a presenter's connection made no progress for its time: shut down\n");
        }
        st->wakes_at = next;
        if (next == Clock::time_point::max())
            st->changed.wait(lock);
        else
            st->changed.wait_until(lock, next);
    }
}

watchdog_state &state() {
    static watchdog_state *st = [] {
        auto *made = new watchdog_state;
        std::thread(watchdog, made).detach();
        return made;
    }();
    return *st;
}

} // namespace

IoDeadline::IoDeadline(int fd, int seconds, Following following) : id_(-1) {
    if (fd < 0) return;
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return;
    watchdog_state &st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    id_ = st.next_id++;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    st.watches[id_] = watch{own, deadline, std::chrono::seconds(seconds), following, false};
    if (deadline < st.wakes_at) st.changed.notify_one();
}

IoDeadline::~IoDeadline() {
    if (id_ < 0) return;
    watchdog_state &st = state();
    int own;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        auto it = st.watches.find(id_);
        own = it->second.fd;
        st.watches.erase(it);
    }
    close(own);
}
