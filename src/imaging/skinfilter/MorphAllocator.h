#pragma once
// The allocation of the eye-and-face morph's mesh block. Tests swap it to see the morph's
// answer to a failed allocation.
#include <cstddef>

// Must return std::free-able memory or null.
using MorphBlockAllocator = void* (*)(std::size_t bytes);

// Null restores std::malloc. Read once per morph, so set it before the work starts.
void setMorphBlockAllocator(MorphBlockAllocator allocate);
