/* Preloaded into a program (LD_PRELOAD) to fail one allocation of the
 * process: with OCT_FAIL_ALLOC_AT=n the n-th call of malloc, calloc, realloc,
 * aligned_alloc or posix_memalign fails as when memory is exhausted; every
 * other call goes to the C library. The calls are counted from 1 over all
 * threads, from the first one after the linked libraries' constructors (see
 * readSettings), and a forked child counts on from its parent's number.
 * Other settings:
 *   OCT_FAIL_ALLOC_COUNT=PATH  the number of calls of the run (its forked
 *                              children's included) is written to PATH when
 *                              the program exits normally, so that a test
 *                              knows how many places to try;
 *   OCT_FAIL_ALLOC_WHERE=PATH  which process made the failing call (see
 *                              writeWhere);
 *   OCT_FAIL_ALLOC_TRACE=PATH  the failing call's stack is appended to PATH;
 *   OCT_ALLOC_LIMIT=bytes      a request above that many bytes (of the calls
 *                              above, or an anonymous mmap) ends the process
 *                              at once with exit code 99 and a line naming
 *                              its size, so that a test can show none was
 *                              made.
 * Linux with glibc only: the C library's own entry points
 * (__libc_malloc ...) are called directly, so no lookup that allocates is
 * needed before the first call. */
#define _GNU_SOURCE
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static atomic_long calls;
static long failAt = -1;        /* read once, before main */
static long before;             /* the calls made before readSettings */
static size_t limit = (size_t)-1; /* OCT_ALLOC_LIMIT */

__attribute__((constructor)) static void readSettings(void) {
    /* The libraries the program is linked with run their constructors
     * before this one (a preloaded library with no dependency but the C
     * library is started last). Their allocations, some hundreds, cannot be
     * failed, and how many they are varies from run to run; so the calls
     * are counted from here. */
    before = atomic_load(&calls);
    const char* at = getenv("OCT_FAIL_ALLOC_AT");
    if (at) failAt = atol(at);
    const char* most = getenv("OCT_ALLOC_LIMIT");
    if (most) limit = (size_t)strtoull(most, NULL, 10);
}

/* Ends the process when `size` is above the limit; writes without allocating. */
static void checkLimit(size_t size) {
    if (size <= limit) return;
    char line[80];
    const int n = snprintf(line, sizeof line, "oct_fail_alloc: a request of %zu bytes\n", size);
    if (n > 0) (void)!write(2, line, (size_t)n);
    _exit(99);
}

/* In a page shared with the children the program forks (it decodes some
 * formats in one): the highest call number any process of the run reached
 * (a child counts on from its parent's number at the fork, and may be ended
 * by a signal, so its count cannot wait for its exit), and in which of them
 * the failing call was made. */
struct Shared {
    atomic_long highest;
    atomic_int failedInProgram;
    atomic_int failedInChild;
};
static struct Shared* shared;
static atomic_long* highest;
static pid_t program; /* the preloaded program's own process */

__attribute__((constructor)) static void share(void) {
    void* page = (void*)syscall(SYS_mmap, NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    shared = page;
    highest = &shared->highest;
    program = getpid();
}

static void noteHighest(long number) {
    if (!highest) return;
    long seen = atomic_load(highest);
    while (seen < number && !atomic_compare_exchange_weak(highest, &seen, number)) {}
}

/* Writes the number of calls of the run that could fail to
 * OCT_FAIL_ALLOC_COUNT's file when the program exits normally (its children
 * are gone by then); without allocating. */
__attribute__((destructor)) static void writeCount(void) {
    const char* path = getenv("OCT_FAIL_ALLOC_COUNT");
    if (!path || getpid() != program) return;
    long n = atomic_load(&calls);
    if (highest && atomic_load(highest) > n) n = atomic_load(highest);
    char line[32];
    const int length = snprintf(line, sizeof line, "%ld\n", n - before);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (length > 0) (void)!write(fd, line, (size_t)length);
    close(fd);
}

/* With OCT_FAIL_ALLOC_WHERE=PATH, which processes made the failing call is
 * written to PATH at the program's normal exit: "program", "child" (a
 * forked child: a decoder library's own allocation), "both" (the number was
 * reached in each) or "none". */
__attribute__((destructor)) static void writeWhere(void) {
    const char* path = getenv("OCT_FAIL_ALLOC_WHERE");
    if (!path || !shared || getpid() != program) return;
    const int inProgram = atomic_load(&shared->failedInProgram), inChild = atomic_load(&shared->failedInChild);
    const char* where = inProgram && inChild ? "both\n" : inProgram ? "program\n" : inChild ? "child\n" : "none\n";
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t length = 0;
    while (where[length]) ++length;
    (void)!write(fd, where, length);
    close(fd);
}

/* With OCT_FAIL_ALLOC_TRACE=PATH, the failing call's stack is appended to
 * PATH (to find where a run's reason came from). */
static void trace(void) {
    const char* path = getenv("OCT_FAIL_ALLOC_TRACE");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[48];
    const int n = snprintf(line, sizeof line, "process %ld:\n", (long)getpid());
    if (n > 0) (void)!write(fd, line, (size_t)n);
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), fd);
    close(fd);
}

/* True when this call is the one to fail. */
static int failNow(void) {
    const long number = atomic_fetch_add(&calls, 1) + 1;
    noteHighest(number);
    if (number - before != failAt) return 0;
    if (shared) atomic_store(getpid() == program ? &shared->failedInProgram : &shared->failedInChild, 1);
    trace();
    return 1;
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    if (flags & MAP_ANONYMOUS) checkLimit(length);
    return (void*)syscall(SYS_mmap, address, length, protection, flags, fd, offset);
}

void* malloc(size_t size) {
    checkLimit(size);
    if (failNow()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    if (size && count > (size_t)-1 / size) { /* as the C library answers it */
        errno = ENOMEM;
        return NULL;
    }
    checkLimit(count * size);
    if (failNow()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
    checkLimit(size);
    if (failNow()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(block, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    checkLimit(size);
    if (failNow()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    checkLimit(size);
    if (failNow()) return ENOMEM;
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
