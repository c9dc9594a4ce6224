// How long `p03 listen` takes to answer a frame: from the write of a frame into one end of a virtual
// cable to the end of its line on listen's standard output, for FRAMES frames at random gaps (so
// that no frame lines up with a timer of the listener). Given more cables, one listen reads them
// all, and each frame goes into one of them in turn.
//
// usage: listen_latency P03 DEVICE_TO_WRITE DEVICE_TO_LISTEN [FRAMES [DEVICE_TO_WRITE DEVICE_TO_LISTEN]...]
// Prints p50, p99 and max in ms; exit status 1 when a frame got no answer within 5 s.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The reader's worked frame: 12,34 with checksum off.
const std::string kFrame = std::string("\x02\x2c\x31\x60") + "001234" + "000000" + "\r";

std::string realPath(const char* path)
{
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) ? std::string(resolved) : std::string();
}

// True once process pid holds the device at path open: from then on nothing written is lost.
bool holds(pid_t pid, const std::string& target)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        char link[PATH_MAX];
        const std::string fd = folder + "/" + entry->d_name;
        const ssize_t n = ::readlink(fd.c_str(), link, sizeof link - 1);
        if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == target) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Reads from fd until a newline arrives or the deadline passes; true on a newline.
bool readLine(int fd, Clock::time_point deadline)
{
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        if (std::memchr(buffer, '\n', static_cast<std::size_t>(n)))
            return true;
    }
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
    return true;
}

double percentile(std::vector<double> sorted, double p)
{
    // Nearest rank: the smallest value with at least p of the samples at or below it.
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// Starts `p03 listen --json` on the listened ends with its standard output on a pipe, whose
// reading end goes to out; -1 when it cannot.
pid_t startListen(const char* p03, const std::vector<const char*>& listenEnds, int& out)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        std::perror("pipe");
        return -1;
    }
    std::vector<const char*> args{p03, "listen", "--json", "--decimal", ","};
    for (const char* end : listenEnds) {
        args.push_back("--port");
        args.push_back(end);
    }
    args.push_back(nullptr);
    const pid_t listen = ::fork();
    if (listen == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::execv(p03, const_cast<char* const*>(args.data()));
        std::perror("exec p03");
        _exit(127);
    }
    ::close(pipeEnds[1]);
    out = pipeEnds[0];
    return listen;
}

void stopListen(pid_t listen)
{
    ::kill(listen, SIGINT);
    int status = 0;
    ::waitpid(listen, &status, 0);
}

struct Latencies {
    std::vector<double> ms;  // sorted
    int lost = 0;
};

// Writes frames into the cables in turn and times the line each makes on out.
Latencies measure(const std::vector<int>& fds, int out, int frames)
{
    // Gaps between 20 and 120 ms, drawn anew each run: a frame lands anywhere in a poll period.
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> gapMs(20, 120);
    Latencies l;
    // Warm-up, not counted: three frames, and two on every cable, whose first frame waits to learn
    // whether the line sends checksum bytes.
    const int warmUp = std::max<int>(3, 2 * static_cast<int>(fds.size()));
    for (int i = -warmUp; i < frames; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs(random)));
        const int fd = fds[static_cast<std::size_t>(i + warmUp) % fds.size()];
        const auto sent = Clock::now();
        if (!writeAll(fd, kFrame)) {
            std::perror("write");
            break;
        }
        if (!readLine(out, sent + std::chrono::seconds(5))) {
            ++l.lost;
            continue;
        }
        if (i >= 0)
            l.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    std::sort(l.ms.begin(), l.ms.end());
    return l;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc == 6 || (argc > 5 && argc % 2 != 1)) {
        std::fprintf(stderr, "usage: listen_latency P03 DEVICE_TO_WRITE DEVICE_TO_LISTEN [FRAMES [DEVICE_TO_WRITE "
                             "DEVICE_TO_LISTEN]...]\n");
        return 2;
    }
    std::vector<const char*> writeEnds{argv[2]}, listenEnds{argv[3]};
    for (int i = 5; i + 1 < argc; i += 2) {
        writeEnds.push_back(argv[i]);
        listenEnds.push_back(argv[i + 1]);
    }
    const int frames = argc >= 5 ? std::atoi(argv[4]) : 200;
    if (frames < 1) {
        std::fprintf(stderr, "FRAMES must be a whole number above 0\n");
        return 2;
    }
    int out = -1;
    const pid_t listen = startListen(argv[1], listenEnds, out);
    if (listen < 0)
        return 2;

    std::vector<int> fds;
    for (std::size_t i = 0; i < listenEnds.size(); ++i) {
        const std::string target = realPath(listenEnds[i]);
        const auto opened = Clock::now() + std::chrono::seconds(10);
        while (!holds(listen, target) && Clock::now() < opened)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int fd = ::open(writeEnds[i], O_RDWR | O_NOCTTY);
        if (fd < 0 || !holds(listen, target)) {
            std::fprintf(stderr, "listen_latency: p03 listen did not open %s, or %s cannot be opened\n", listenEnds[i],
                         writeEnds[i]);
            stopListen(listen);
            return 2;
        }
        fds.push_back(fd);
    }
    // What listen throws away as it opens a port is behind it once it waits for bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Latencies latencies = measure(fds, out, frames);
    for (int fd : fds)
        ::close(fd);
    stopListen(listen);

    if (latencies.ms.empty()) {
        std::fprintf(stderr, "listen_latency: no frame was answered\n");
        return 1;
    }
    std::printf("p03 listen latency over %zu frames at random gaps of 20-120 ms, %zu port%s read: p50 %.2f ms, "
                "p99 %.2f ms, max %.2f ms%s\n",
                latencies.ms.size(), fds.size(), fds.size() == 1 ? "" : "s", percentile(latencies.ms, 0.50),
                percentile(latencies.ms, 0.99), latencies.ms.back(), latencies.lost ? " (some frames got no answer)" : "");
    return latencies.lost ? 1 : 0;
}
