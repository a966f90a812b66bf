#pragma once
// e^x for a run of floats at once. Every result has the bits std::exp(float) gives on this
// machine: the batched form is used only where it reproduces the C library's exp exactly (checked
// at the first call), and every other case calls std::exp.

#include <PtexVersion.h>

PTEX_NAMESPACE_BEGIN

// x[i] = std::exp(x[i]) for 0 <= i < n. x must have room for n rounded up to a multiple of
// four; the entries past n are overwritten.
void expBatch(float* x, int n);

PTEX_NAMESPACE_END
