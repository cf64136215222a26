#include "bench/process_stats.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <unistd.h>

namespace bench {

namespace {

/// The "Name:   123 kB" line of a /proc file, in bytes; -1 when there is none.
long KilobyteField(const std::string& file, const char* field) {
    FILE* in = std::fopen(file.c_str(), "r");
    if (!in)
        return -1;
    const std::size_t length = std::strlen(field);
    long bytes = -1;
    char line[256];
    while (bytes < 0 && std::fgets(line, sizeof line, in)) {
        long kilobytes = 0;
        if (std::strncmp(line, field, length) == 0 && line[length] == ':' &&
            std::sscanf(line + length + 1, "%ld", &kilobytes) == 1)
            bytes = kilobytes * 1024;
    }
    std::fclose(in);
    return bytes;
}

double Seconds(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return Seconds(t);
}

// The process's CPU clock counts nanoseconds of every thread, gone ones included; the
// /proc/PID/stat figures count whole clock ticks, a twentieth of a small workload's cost.
double ChildCpuSeconds(pid_t pid) {
    clockid_t clock{};
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return -1;
    return Seconds(t);
}

long ResidentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

long StatusBytes(pid_t pid, const char* field) {
    return KilobyteField("/proc/" + std::to_string(pid) + "/status", field);
}

long UnreclaimableSlabBytes() {
    return KilobyteField("/proc/meminfo", "SUnreclaim");
}

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace bench
