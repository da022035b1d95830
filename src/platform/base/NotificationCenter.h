#pragma once
// Named notifications. An observer is held weakly: a screen that goes away stops receiving
// without having to unregister, and registering never keeps it alive. Posting calls the
// observers on the posting thread, in the order they registered.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/ObjectIdentity.h"

namespace plat {

struct Notification {
    std::string name;
    const void* sender = nullptr;  // the object the notification is about, if any
    std::any userInfo;
};

using ObserverToken = std::uint64_t;

class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    // Calls fn(observer, notification) for notifications of this name; with a sender, only for
    // notifications from that sender.
    template <class T, class F>
    ObserverToken addObserver(const std::shared_ptr<T>& observer, std::string name, const void* sender, F&& fn) {
        std::weak_ptr<T> weak = observer;
        return add(objectIdentity(observer.get()), std::move(name), sender, weak,
                   [weak, f = std::forward<F>(fn)](const Notification& n) mutable {
                       if (auto strong = weak.lock()) {
                           if constexpr (std::is_member_function_pointer_v<std::decay_t<F>>)
                               ((*strong).*f)(n);
                           else
                               f(*strong, n);
                       }
                   });
    }

    template <class T>
    void removeObserver(const T* observer) {
        removeRegistrations(objectIdentity(observer), nullptr);
    }
    template <class T>
    void removeObserver(const T* observer, std::string_view name) {
        removeRegistrations(objectIdentity(observer), &name);
    }
    void removeObserver(ObserverToken token);

    void postNotification(std::string name, const void* sender = nullptr, std::any userInfo = {});

    std::size_t observerCount() const;
    // Drops every registration (test fixtures).
    void removeAll();

private:
    struct Registration {
        ObserverToken token;
        const void* observer;
        std::string name;
        const void* sender;
        std::weak_ptr<const void> alive;
        std::function<void(const Notification&)> call;
    };
    void removeRegistrations(const void* observer, const std::string_view* name);
    ObserverToken add(const void* observer, std::string name, const void* sender, std::weak_ptr<const void> alive,
                      std::function<void(const Notification&)> call);

    mutable std::mutex m_mutex;
    std::vector<Registration> m_registrations;
    ObserverToken m_nextToken = 1;
};

}  // namespace plat
