#pragma once
// The address that stands for an object when calls, timers and observers are looked up by
// target. For classes with virtual functions it is the address of the whole object, so that a
// screen registered through one base class is found again through another (a controller is
// also its alerts' delegate, its scroll view's delegate, ...).
#include <type_traits>

namespace plat {

template <class T>
const void* objectIdentity(const T* p) {
    if constexpr (std::is_polymorphic_v<T>)
        return p ? dynamic_cast<const void*>(p) : nullptr;
    else
        return static_cast<const void*>(p);
}

}  // namespace plat
