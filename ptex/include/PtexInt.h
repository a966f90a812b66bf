#ifndef PtexInt_h
#define PtexInt_h

// Fixed-width integer types.

#include <stdint.h>

#endif
