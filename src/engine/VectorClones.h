#pragma once
// QM_VECTOR_CLONES marks a per-block loop function to be built three times on x86-64 with
// g++: for the baseline instruction set, for AVX2 (twice the vector width) and for AVX-512
// (four times), with everything it calls inlined; the loader picks the widest the processor
// runs. The engine is built without fused multiply-adds, but the vector builds may still fuse
// the parts of a complex product, so the builds can differ in the last bit of a value, as
// FFTW's own code does from one processor to another; every reading and output sample is the
// same within rounding. A ThreadSanitizer build has the baseline build alone: the loader runs
// the clones' resolver before the sanitizer's run-time has started, and the instrumented
// resolver faults.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define QM_VECTOR_CLONES \
    __attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4"), flatten))
#else
#define QM_VECTOR_CLONES
#endif
