#pragma once
// Heap accounting for benchmarks: malloc and friends are wrapped so that a PeakScope can tell
// the most a measured operation had allocated at once beyond what existed before it. Include
// in exactly one file of a benchmark program.
#include <malloc.h>

#include <atomic>
#include <cstddef>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" void* __libc_memalign(size_t, size_t);

namespace {
std::atomic<long long> g_live{0}, g_peak{0};
inline void noteAlloc(void* p) {
    if (!p) return;
    const long long now = g_live.fetch_add((long long)malloc_usable_size(p)) + (long long)malloc_usable_size(p);
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
inline void noteFree(void* p) {
    if (p) g_live.fetch_sub((long long)malloc_usable_size(p));
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    noteAlloc(p);
    return p;
}
void* calloc(size_t a, size_t b) {
    void* p = __libc_calloc(a, b);
    noteAlloc(p);
    return p;
}
void* realloc(void* q, size_t n) {
    const long long before = q ? (long long)malloc_usable_size(q) : 0;
    void* p = __libc_realloc(q, n);
    // A failed resize leaves the old block in place (and counted); size 0 frees it.
    if (p || n == 0) {
        g_live.fetch_sub(before);
        noteAlloc(p);
    }
    return p;
}
void free(void* p) {
    noteFree(p);
    __libc_free(p);
}
void* memalign(size_t a, size_t n) {
    void* p = __libc_memalign(a, n);
    noteAlloc(p);
    return p;
}
int posix_memalign(void** out, size_t a, size_t n) {
    void* p = __libc_memalign(a, n);
    if (!p) return 12;
    noteAlloc(p);
    *out = p;
    return 0;
}
void* aligned_alloc(size_t a, size_t n) {
    void* p = __libc_memalign(a, n);
    noteAlloc(p);
    return p;
}
}

namespace {

struct PeakScope {
    long long base;
    PeakScope() : base(g_live.load()) { g_peak.store(base); }
    double extraMB() const { return (double)(g_peak.load() - base) / (1024.0 * 1024.0); }
};

}  // namespace
