// p03 simulate measured from the far end of the pseudo-terminals it makes.
//
// usage: simulate_pace P03 pace [FRAMES]        one indicator at 20 Hz: the intervals between
//                                               FRAMES frames (default 1000) as they arrive: p50,
//                                               p99 and max of their deviation from 50 ms, and how
//                                               late the last frame is on the first one's schedule
//        simulate_pace P03 floor [FRAMES]       the same measure of a plain loop that sleeps to
//                                               each frame's time (clock_nanosleep) and writes it
//                                               to a pty of its own: what the machine allows in
//                                               the same minute
//        simulate_pace P03 cpu [INDICATORS] [S] INDICATORS (default 32) at 20 Hz from one process,
//                                               every pty read: the process's CPU over S seconds
//                                               (default 10), in % of one core
// Exit status 1 when simulate did not start or frames stopped coming.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kPeriodMs = 50.0;

struct Simulate {
    pid_t pid = -1;
    int out = -1;  // its standard output
};

Simulate start(const std::string& p03, const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv{const_cast<char*>(p03.c_str()), const_cast<char*>("simulate")};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(p03.c_str(), argv.data());
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

// Waits for `count` READY lines: simulate listens from then on.
bool ready(const Simulate& sim, int count)
{
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        if (std::count(got.begin(), got.end(), '\n') >= count)
            return got.rfind("READY", 0) == 0;
        pollfd p{sim.out, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(sim.out, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
}

void stop(const Simulate& sim)
{
    if (sim.pid > 0) {  // -1 would signal every process of the user
        ::kill(sim.pid, SIGTERM);
        ::waitpid(sim.pid, nullptr, 0);
    }
    if (sim.out >= 0)
        ::close(sim.out);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const std::size_t i = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size()))) - 1;
    return values[std::min(i, values.size() - 1)];
}

// A writer with nothing but the schedule: a pty of its own, a frame at each 50 ms from its start.
Simulate startFloor(const std::string& link)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        [[maybe_unused]] const int linked = ::symlink(::ptsname(master), link.c_str());
        [[maybe_unused]] const auto n = ::write(pipeFds[1], "READY\n", 6);
        const std::string frame = std::string("\x02\x2c\x30\x60") + "000000" + "000000" + "\r";
        timespec next{};
        ::clock_gettime(CLOCK_MONOTONIC, &next);
        for (;;) {
            [[maybe_unused]] const auto w = ::write(master, frame.data(), frame.size());
            next.tv_nsec += 50000000;
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    }
    ::close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

int pace(const std::string& p03, const std::string& folder, int frames, bool floor)
{
    const int intervals = frames - 1;
    const std::string link = folder + "/scale";
    const Simulate sim = floor ? startFloor(link) : start(p03, {"--pty", link, "--rate", "20"});
    if (!ready(sim, 1)) {
        std::fprintf(stderr, "simulate did not start\n");
        stop(sim);
        return 1;
    }
    const int fd = ::open(link.c_str(), O_RDONLY | O_NOCTTY);
    std::vector<Clock::time_point> arrivals;
    char buffer[256];
    while (fd >= 0 && static_cast<int>(arrivals.size()) < frames) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        const auto now = Clock::now();
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == 2)
                arrivals.push_back(now);
        }
    }
    stop(sim);
    ::unlink(link.c_str());
    if (static_cast<int>(arrivals.size()) < frames) {
        std::fprintf(stderr, "frames stopped after %zu\n", arrivals.size());
        return 1;
    }
    std::vector<double> deviation;
    for (int i = 1; i <= intervals; ++i) {
        const double ms = std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count();
        deviation.push_back(std::fabs(ms - kPeriodMs));
    }
    const double last = std::chrono::duration<double, std::milli>(arrivals[intervals] - arrivals[0]).count()
                        - intervals * kPeriodMs;
    std::printf("%s%d frames at 20 Hz: deviation of the intervals from 50 ms p50 %.3f ms, p99 %.3f ms, max %.3f ms; "
                "frame %d is %+.3f ms from its time\n",
                floor ? "plain loop: " : "", frames, percentile(deviation, 50), percentile(deviation, 99),
                *std::max_element(deviation.begin(), deviation.end()), frames, last);
    return 0;
}

// utime + stime of a process, in clock ticks.
long long cpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Fields after the command's name: state is field 3; utime and stime are 14 and 15.
    const char* p = text.c_str() + close + 2;
    long long utime = 0, stime = 0;
    for (int field = 3; field <= 15; ++field) {
        if (field == 14)
            utime = std::atoll(p);
        if (field == 15)
            stime = std::atoll(p);
        p = std::strchr(p, ' ');
        if (!p)
            return -1;
        ++p;
    }
    return utime + stime;
}

int cpu(const std::string& p03, const std::string& folder, int indicators, int seconds)
{
    std::vector<std::string> args{"--rate", "20"};
    for (int i = 0; i < indicators; ++i) {
        args.push_back("--pty");
        args.push_back(folder + "/scale" + std::to_string(i));
    }
    const Simulate sim = start(p03, args);
    if (!ready(sim, indicators)) {
        std::fprintf(stderr, "simulate did not start\n");
        stop(sim);
        return 1;
    }
    std::vector<pollfd> ends;
    for (int i = 0; i < indicators; ++i) {
        const std::string link = folder + "/scale" + std::to_string(i);
        ends.push_back({::open(link.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK), POLLIN, 0});
    }
    const auto drainFor = [&ends](Clock::duration d, long long& frames) {
        const auto until = Clock::now() + d;
        char buffer[4096];
        while (Clock::now() < until) {
            if (::poll(ends.data(), ends.size(), 100) <= 0)
                continue;
            for (pollfd& e : ends) {
                const ssize_t n = e.revents & POLLIN ? ::read(e.fd, buffer, sizeof buffer) : 0;
                frames += n > 0 ? std::count(buffer, buffer + n, '\002') : 0;
            }
        }
    };
    long long frames = 0;
    drainFor(std::chrono::seconds(1), frames);  // every pty seen as held before the measure
    frames = 0;
    const long long before = cpuTicks(sim.pid);
    const auto from = Clock::now();
    drainFor(std::chrono::seconds(seconds), frames);
    const long long after = cpuTicks(sim.pid);
    const double wall = std::chrono::duration<double>(Clock::now() - from).count();
    stop(sim);
    for (pollfd& e : ends)
        ::close(e.fd);
    const double cpuSeconds = static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::printf("%d indicators at 20 Hz for %.1f s: %lld frames read (%.0f a second, %d expected); simulate used "
                "%.2f %% of one core\n",
                indicators, wall, frames, static_cast<double>(frames) / wall, indicators * 20,
                100.0 * cpuSeconds / wall);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: simulate_pace P03 pace [FRAMES] | floor [FRAMES] | cpu [INDICATORS] [SECONDS]\n");
        return 2;
    }
    char folderTemplate[] = "/tmp/p03-simulate-pace.XXXXXX";
    const char* folder = ::mkdtemp(folderTemplate);
    if (!folder)
        return 1;
    const std::string mode = argv[2];
    const int first = argc > 3 ? std::atoi(argv[3]) : (mode == "cpu" ? 32 : 1000);
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 10;
    // An interval needs two frames; a CPU share needs an indicator and some time.
    if (first < (mode == "cpu" ? 1 : 2) || seconds < 1) {
        std::fprintf(stderr, "simulate_pace: FRAMES must be 2 or more, INDICATORS and SECONDS 1 or more\n");
        ::rmdir(folder);
        return 2;
    }
    int status = 2;
    if (mode == "pace" || mode == "floor")
        status = pace(argv[1], folder, first, mode == "floor");
    else if (mode == "cpu")
        status = cpu(argv[1], folder, first, seconds);
    ::rmdir(folder);
    return status;
}
