#pragma once
// A geometry block of exactly the size the engine asks for (so AddressSanitizer sees overruns).
#include <cstdlib>
#include <memory>

#include "imaging/morph/Sorvel.h"

struct GeomBlock {
    GeomBlock() : bytes(SorvelCalculateNeededMemorySize()), mem(std::malloc(static_cast<size_t>(bytes)), &std::free) {
        SorvelInit(geom());
    }
    SRVLAGeometry* geom() { return static_cast<SRVLAGeometry*>(mem.get()); }
    SRVLAGeometry* operator->() { return geom(); }
    int bytes;
    std::unique_ptr<void, decltype(&std::free)> mem;
};
