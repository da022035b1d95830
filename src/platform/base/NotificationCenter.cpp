/*
 * Keeps one list of registrations under a mutex and calls the matching ones for each notification
 * posted. The calls are picked and copied under the lock but made without it, so an observer may
 * post, register or remove from inside its own call. A registration leaves the list by token, by
 * observer address, with all others, or when a post finds its object gone.
 */
#include "platform/base/NotificationCenter.h"

#include <algorithm>

namespace plat {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

// Appends, so the list order is the order of registration. Tokens count up and are not reused
// after a removal.
ObserverToken NotificationCenter::add(const void* observer, std::string name, const void* sender,
                                      std::weak_ptr<const void> alive, std::function<void(const Notification&)> call) {
    std::lock_guard lock(m_mutex);
    ObserverToken token = m_nextToken++;
    m_registrations.push_back({token, observer, std::move(name), sender, std::move(alive), std::move(call)});
    return token;
}

// A null name matches every name the observer registered for. The partition is stable because
// posting relies on the order of those that stay.
void NotificationCenter::removeRegistrations(const void* observer, const std::string_view* name) {
    std::vector<Registration> gone;  // released after the lock
    std::lock_guard lock(m_mutex);
    auto it = std::stable_partition(m_registrations.begin(), m_registrations.end(), [&](const Registration& r) {
        return !(r.observer == observer && (!name || r.name == *name));
    });
    gone.assign(std::make_move_iterator(it), std::make_move_iterator(m_registrations.end()));
    m_registrations.erase(it, m_registrations.end());
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::vector<Registration> gone;  // released after the lock
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                           [&](const Registration& r) { return r.token == token; });
    if (it == m_registrations.end()) return;
    gone.push_back(std::move(*it));
    m_registrations.erase(it);
}

void NotificationCenter::postNotification(std::string name, const void* sender, std::any userInfo) {
    Notification n{std::move(name), sender, std::move(userInfo)};
    // Copies of the calls with their tokens: an observer added during this posting is not among
    // them and first hears a later one.
    std::vector<std::pair<ObserverToken, std::function<void(const Notification&)>>> targets;
    std::vector<Registration> gone;  // released after the lock
    {
        std::lock_guard lock(m_mutex);
        // Observers that no longer exist are dropped on the way.
        auto dead = std::stable_partition(m_registrations.begin(), m_registrations.end(),
                                          [](const Registration& r) { return !r.alive.expired(); });
        gone.assign(std::make_move_iterator(dead), std::make_move_iterator(m_registrations.end()));
        m_registrations.erase(dead, m_registrations.end());
        for (const auto& r : m_registrations)
            if (r.name == n.name && (r.sender == nullptr || r.sender == sender)) targets.emplace_back(r.token, r.call);
    }
    for (auto& [token, call] : targets) {
        // An observer removed by an earlier observer of this same notification is not called.
        bool still;
        {
            // Locked anew for each target and released before the call, which may itself need this
            // lock.
            std::lock_guard lock(m_mutex);
            still = std::any_of(m_registrations.begin(), m_registrations.end(),
                                [&](const Registration& r) { return r.token == token; });
        }
        if (still) call(n);
    }
}

// Objects already gone are not counted, though their registrations may stay listed until a post
// clears them.
std::size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_registrations.begin(), m_registrations.end(),
                                                  [](const Registration& r) { return !r.alive.expired(); }));
}

void NotificationCenter::removeAll() {
    // Declared before the lock and so destroyed after it: releasing a call's captures may run code
    // that comes back here.
    std::vector<Registration> gone;
    std::lock_guard lock(m_mutex);
    gone.swap(m_registrations);
}

}  // namespace plat
