// HEIF, AVIF and JPEG XL decoded in a child process of their own. The
// libraries Debian ships for them cannot fail an allocation: libavif 0.11
// aborts the process when malloc returns null, libjxl 0.7 traps, or goes on
// with the null pointer and corrupts the heap, and libheif's HEVC decoder
// (libde265) aborts, crashes or waits for a worker thread that is gone. Run in the host's process, a picture
// decoded when memory runs out (or bytes that make the library crash) would
// take the host down with it. The child is a fork of the caller: it has the
// file's bytes already, opens the picture with the format's codec, and
// answers the reader's calls over a socket, sending each decoded frame's rows
// back; if it dies, the picture fails with a reason and the host goes on.
//
// A child that waits without using the processor for kStallSeconds is
// stuck (a decoder at work computes), and is ended.
//
// Fuzzing and the seed replays decode in the process
// (pictureDecodeInProcess), where the sanitizers and the fuzzer's coverage
// see the codec's code; so do the sanitized builds always, whose allocators
// are not safe to fork while another thread allocates (a child of the
// sanitized test program, forked while the other threads were busy, waited
// for the allocator's lock for good).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/fail_reason.h"
#include "platform/picture_failure.h"
#include "platform/pictures.h"
#include "platform/posix/picture.h"

namespace oct::plat {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kForkable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kForkable = false;
#else
constexpr bool kForkable = true;
#endif
#else
constexpr bool kForkable = true;
#endif

std::atomic<bool> inProcess{!kForkable};

constexpr int kStallSeconds = 5;

enum class Op : std::int32_t { FrameInfo = 1, Decode = 2 };

// The child's exit codes when its codec threw: no memory, or anything else.
constexpr int kOutOfMemory = 70;
constexpr int kThrew = 71;

struct Request {
    Op op;
    std::int32_t index;
    std::int32_t bpp;
};

struct Reply {
    std::int32_t ok;
    FailReason reason;  // when not ok
    PictureInfo info;   // the answer to opening
    PictureFrame frame; // to FrameInfo and Decode; Decode's rows follow, top row first
};

bool sendAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, void* data, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The processor time the process has used, in clock ticks; -1 when unknown.
long long cpuTicks(pid_t pid) {
    char path[64], text[1024];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    // The fields after the command's name, which ends with the last ')':
    // state is the 3rd field, utime and stime the 14th and 15th.
    const char* p = std::strrchr(text, ')');
    long long user = 0, system = 0;
    if (!p || std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &user, &system) != 2)
        return -1;
    return user + system;
}

// receiveAll for the parent: false too when the child is stuck (no
// processor time used for kStallSeconds while it is waited for), which
// ends it.
bool receiveFrom(int fd, pid_t child, void* data, std::size_t size, bool& stuck) {
    auto* p = static_cast<std::uint8_t*>(data);
    long long ticks = cpuTicks(child);
    int idle = 0;
    while (size > 0) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, 1000);
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) {
            const long long now = cpuTicks(child);
            idle = now >= 0 && now == ticks ? idle + 1 : 0;
            ticks = now;
            if (idle >= kStallSeconds) {
                stuck = true;
                kill(child, SIGKILL);
                return false;
            }
            continue;
        }
        const ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        idle = 0;
    }
    return true;
}

// The child's work; returns when the socket closes or fails.
void answer(int fd, const PictureCodec& codec, const std::uint8_t* data, std::size_t size,
            const PictureLimits& limits) {
    Reply reply{};
    failBegin();
    PictureReader* reader = codec.open(data, size, limits, reply.info);
    reply.ok = reader != nullptr;
    if (!reader) reply.reason = failLast();
    if (!sendAll(fd, &reply, sizeof reply) || !reader) return;
    for (Request request; receiveAll(fd, &request, sizeof request);) {
        reply = Reply{};
        failBegin();
        reply.ok = codec.frameInfo(reader, request.index, reply.frame);
        const std::int64_t rowBytes = std::int64_t{reply.frame.width} * request.bpp;
        std::uint8_t* rows = nullptr;
        if (reply.ok && request.op == Op::Decode) {
            const std::int64_t bytes = rowBytes * reply.frame.height;
            rows = bytes > 0 ? new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)] : nullptr;
            if (bytes > 0 && !rows) failNoMemory(static_cast<std::uint64_t>(bytes));
            const RowTarget target{rows, static_cast<std::int32_t>(rowBytes), request.bpp, false, reply.frame.width,
                                   reply.frame.height};
            reply.ok = bytes == 0 || (rows && codec.decode(reader, request.index, target));
        }
        if (!reply.ok) reply.reason = failLast();
        const bool sent = sendAll(fd, &reply, sizeof reply) &&
                          (!reply.ok || !rows ||
                           sendAll(fd, rows, static_cast<std::size_t>(rowBytes * reply.frame.height)));
        delete[] rows;
        if (!sent) return;
    }
}

// The child: the only descriptors it keeps are standard input, output and
// error going nowhere, and its end of the socket, so that no other reader's child keeps a socket of this
// process open after its owner is gone. It never returns into the caller's
// frames it was forked in (an exception included: the libraries' operator
// new throws when memory runs out); it ends when the reader is done, and
// nothing of its own needs tidying.
[[noreturn]] void serve(int fd, const PictureCodec& codec, const std::uint8_t* data, std::size_t size,
                        const PictureLimits& limits) {
    if (fd > 3) close_range(3, static_cast<unsigned>(fd) - 1, 0);
    close_range(static_cast<unsigned>(fd) + 1, ~0U, 0);
    // The codecs' own words (libjxl's failures, dav1d's, the C library's
    // report of a heap they broke) go nowhere: the picture's reason is the
    // host's one line.
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
        dup2(nowhere, 1);
        dup2(nowhere, 2);
        close(nowhere);
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    try {
        answer(fd, codec, data, size, limits);
    } catch (const std::bad_alloc&) {
        _exit(kOutOfMemory);
    } catch (...) {
        _exit(kThrew);
    }
    _exit(0);
}

struct ContainedReader : PictureReader {
    PictureFormat format;
    int socket;
    pid_t child;
    bool alive;
    bool stuck;  // ended for waiting without work
};

// Why the child is gone, once it is: a signal (a crash, or the allocation
// failure its library ends the process with) or an exit.
bool childFailed(ContainedReader& reader) {
    if (reader.alive) {
        reader.alive = false;
        close(reader.socket);
        int status = 0;
        pid_t ended;
        while ((ended = waitpid(reader.child, &status, 0)) < 0 && errno == EINTR) {}
        reader.child = 0;
        if (reader.stuck)
            return failSet(FailCode::Other, "the %s decoder stopped on it (it waited %d s without working)",
                           pictureFormatName(reader.format), kStallSeconds);
        if (ended > 0 && WIFSIGNALED(status))
            return failSet(FailCode::Other,
                           "the %s decoder stopped on it (signal %d: out of memory, or data it cannot handle)",
                           pictureFormatName(reader.format), WTERMSIG(status));
        if (ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemory)
            return failSet(FailCode::NoMemory, "out of memory (in the %s decoder)", pictureFormatName(reader.format));
        if (ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == kThrew)
            return failSet(FailCode::Other, "the %s decoder stopped on it (an exception)",
                           pictureFormatName(reader.format));
        if (ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0)
            return failSet(FailCode::Other, "the %s decoder stopped on it (exit code %d)",
                           pictureFormatName(reader.format), WEXITSTATUS(status));
    }
    return failSet(FailCode::Other, "the %s decoder stopped on it", pictureFormatName(reader.format));
}

void release(ContainedReader* reader) {
    if (reader->alive) {
        close(reader->socket);
        kill(reader->child, SIGKILL);
        while (waitpid(reader->child, nullptr, 0) < 0 && errno == EINTR) {}
    }
    delete reader;
}

// The reason the child recorded for a failed call, recorded here. Returns false.
bool childReason(Reply& reply) {
    reply.reason.text[kFailTextSize - 1] = '\0';
    return failSet(reply.reason.code, "%s", reply.reason.text);
}

// One call of the child's: its reply, with the child's own reason recorded here when it failed.
bool ask(ContainedReader& reader, const Request& request, Reply& reply) {
    if (!reader.alive) return childFailed(reader);
    if (!sendAll(reader.socket, &request, sizeof request) ||
        !receiveFrom(reader.socket, reader.child, &reply, sizeof reply, reader.stuck))
        return childFailed(reader);
    return reply.ok || childReason(reply);
}

template <const PictureCodec& codec, PictureFormat format>
PictureReader* containedOpen(const std::uint8_t* data, std::size_t size, const PictureLimits& limits,
                             PictureInfo& info) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return failSet(FailCode::Other, "no process for the %s decoder (%s)", pictureFormatName(format),
                       std::strerror(errno)),
               nullptr;
    auto* reader = new (std::nothrow) ContainedReader{};
    const pid_t child = reader ? fork() : -1;
    if (child == 0) serve(ends[1], codec, data, size, limits);
    close(ends[1]);
    if (child < 0) {
        const int error = errno;
        close(ends[0]);
        delete reader;
        if (!reader) return failNoMemory(sizeof(ContainedReader)), nullptr;
        return failSet(FailCode::Other, "no process for the %s decoder (%s)", pictureFormatName(format),
                       std::strerror(error)),
               nullptr;
    }
    reader->format = format;
    reader->socket = ends[0];
    reader->child = child;
    reader->alive = true;
    Reply reply{};
    if (!receiveFrom(reader->socket, reader->child, &reply, sizeof reply, reader->stuck)) {
        childFailed(*reader);
        release(reader);
        return nullptr;
    }
    if (!reply.ok) {
        childReason(reply);
        release(reader);
        return nullptr;
    }
    info = reply.info;
    return reader;
}

bool containedFrameInfo(PictureReader* base, std::int32_t index, PictureFrame& frame) {
    auto& reader = *static_cast<ContainedReader*>(base);
    Reply reply{};
    if (!ask(reader, Request{Op::FrameInfo, index, 4}, reply)) return false;
    frame = reply.frame;
    return true;
}

bool containedDecode(PictureReader* base, std::int32_t index, const RowTarget& target) {
    auto& reader = *static_cast<ContainedReader*>(base);
    Reply reply{};
    if (!ask(reader, Request{Op::Decode, index, target.bpp}, reply)) return false;
    if (reply.frame.width != target.width || reply.frame.height != target.height)
        return pictureDamaged(reader.format, "its frame changed size while it was decoded");
    const std::size_t rowBytes = static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.bpp);
    for (std::int32_t y = 0; y < target.height; ++y)
        if (!receiveFrom(reader.socket, reader.child, target.row(y), rowBytes, reader.stuck)) return childFailed(reader);
    return true;
}

void containedClose(PictureReader* base) {
    release(static_cast<ContainedReader*>(base));
}

}  // namespace

const PictureCodec kContainedHeifCodec{.open = containedOpen<kHeifCodec, PictureFormat::Heif>,
                                       .frameInfo = containedFrameInfo,
                                       .decode = containedDecode,
                                       .close = containedClose};
const PictureCodec kContainedAvifCodec{.open = containedOpen<kAvifCodec, PictureFormat::Avif>,
                                       .frameInfo = containedFrameInfo,
                                       .decode = containedDecode,
                                       .close = containedClose};
const PictureCodec kContainedJxlCodec{.open = containedOpen<kJxlCodec, PictureFormat::Jxl>,
                                      .frameInfo = containedFrameInfo,
                                      .decode = containedDecode,
                                      .close = containedClose};

bool pictureDecodeInProcess(bool yes) { return inProcess.exchange(yes, std::memory_order_relaxed); }

bool pictureDecodesInProcess() { return inProcess.load(std::memory_order_relaxed); }

}  // namespace oct::plat
