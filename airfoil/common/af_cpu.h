// Wide-register versions of the solver's hot kernels. On x86-64 the compiler
// builds an AVX2 copy of a marked function beside the plain one and the
// loader picks the one the processor can run; elsewhere only the plain one
// is built. Neither copy contracts to fused multiply-adds (AVX2 does not
// include them), so both give the same bits.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define AF_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#define AF_WIDE_TARGET __attribute__((target("avx2")))
#define AF_WIDE_AVAILABLE() __builtin_cpu_supports("avx2")
#else
#define AF_WIDE_CLONES
#define AF_WIDE_TARGET
#define AF_WIDE_AVAILABLE() false
#endif
