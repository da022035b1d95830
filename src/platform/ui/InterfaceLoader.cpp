/*
 * Turns JSON text into a view tree and ties it to a controller. The text is parsed into a JSON
 * value, then one Loader walks it depth first: it makes a view by class name from a shared,
 * mutex-guarded registry, sets its properties, outlet and actions, then builds its subviews and
 * adds them. A failure records a message and unwinds the walk with nulls, so the result holds
 * either a root or an error. Classes must be registered before an interface that names them is
 * loaded.
 */
#include "platform/ui/InterfaceLoader.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/graphics/NamedImages.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Views.h"
#include "platform/ui/WebView.h"

namespace plat {

using nlohmann::json;

namespace {

// Guards registry(). As a function-local static it is built on first use, so static initialisers
// elsewhere can register classes whatever order they run in.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
// Returns the map by reference, so a caller must hold registryMutex() for as long as it uses the
// map or an iterator into it.
std::map<std::string, ViewFactory>& registry() {
    static std::map<std::string, ViewFactory> r = {
        {"View", [] { return std::make_shared<View>(); }},
        {"Button", [] { return std::make_shared<Button>(); }},
        {"Slider", [] { return std::make_shared<Slider>(); }},
        {"SegmentedControl", [] { return std::make_shared<SegmentedControl>(); }},
        {"TextField", [] { return std::make_shared<TextField>(); }},
        {"Label", [] { return std::make_shared<Label>(); }},
        {"ImageView", [] { return std::make_shared<ImageView>(); }},
        {"ScrollView", [] { return std::make_shared<ScrollView>(); }},
        {"ActivityIndicator", [] { return std::make_shared<ActivityIndicator>(); }},
        {"ProgressView", [] { return std::make_shared<ProgressView>(); }},
        {"NavigationBar", [] { return std::make_shared<NavigationBar>(); }},
        {"Toolbar", [] { return std::make_shared<Toolbar>(); }},
        {"TextView", [] { return std::make_shared<TextView>(); }},
        {"WebView", [] { return std::make_shared<WebView>(); }},
    };
    return r;
}

// The state of one load: the controller to bind to, which may be null, and the first error met.
struct Loader {
    ViewController* owner;
    std::string error;

    // Keeps only the first message, which is the one nearest the cause. It returns false so that a
    // check can record and leave in one statement; build uses the comma operator to return null
    // instead.
    bool fail(const std::string& msg) {
        if (error.empty()) error = msg;
        return false;
    }

    // Accepts numbers strictly between -1e6 and 1e6, so 999999.5 passes and 1000000 does not. The
    // negated test would also turn away NaN, which fails both comparisons. On failure out is
    // untouched, so callers keep their defaults.
    bool number(const json& j, float* out) {
        if (!j.is_number()) return false;
        double d = j.get<double>();
        if (!(d > -1e6 && d < 1e6)) return false;
        *out = float(d);
        return true;
    }

    // Needs exactly four numbers: [0, 44, 320, 436] becomes x 0, y 44, width 320, height 436. They
    // are gathered in v first, so a bad fourth entry leaves out unchanged.
    bool rect(const json& j, Rect* out) {
        if (!j.is_array() || j.size() != 4) return false;
        float v[4];
        for (int i = 0; i < 4; ++i)
            if (!number(j[std::size_t(i)], &v[i])) return false;
        *out = Rect(v[0], v[1], v[2], v[3]);
        return true;
    }

    // Takes three or four components, with alpha starting at 1: [1, 0, 0] gives 1, 0, 0, 1. The
    // values are not clamped to 0..1 here.
    bool color(const json& j, Color* out) {
        if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return false;
        float v[4] = {0, 0, 0, 1};
        for (std::size_t i = 0; i < j.size(); ++i)
            if (!number(j[i], &v[i])) return false;
        *out = {v[0], v[1], v[2], v[3]};
        return true;
    }

    // Gives an empty string both for an absent key and for a value that is not a string. Callers
    // that must tell absence apart ask contains first.
    std::string str(const json& j, const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    // A null result means no name was given or no image came back for it; apply then leaves that
    // image unset rather than failing the load.
    ImagePtr image(const json& j, const char* key) {
        std::string n = str(j, key);
        return n.empty() ? nullptr : imageNamed(n);
    }

    // Builds one view and everything below it. A null return means the error is already recorded,
    // and each level passes it up, so no partial tree reaches the caller.
    ViewPtr build(const json& j, int depth) {
        // The root is depth 0, so 65 levels are allowed and the next is refused, which bounds the
        // recursion on deeply nested input.
        if (depth > 64) return fail("interface nesting too deep"), nullptr;
        if (!j.is_object()) return fail("a view must be an object"), nullptr;
        std::string cls = str(j, "class");
        if (cls.empty()) cls = "View";
        ViewFactory factory;
        {
            // The factory is copied out and run after the lock is released. A factory that
            // registered a class or loaded another interface would otherwise block on this
            // non-recursive mutex.
            std::lock_guard<std::mutex> lock(registryMutex());
            auto it = registry().find(cls);
            if (it != registry().end()) factory = it->second;
        }
        if (!factory) return fail("unknown view class \"" + cls + "\""), nullptr;
        ViewPtr v = factory();
        // The parent's properties, outlet and actions are in place before any child is built, so
        // outlets are bound from the root downwards.
        if (!apply(j, v)) return nullptr;
        if (auto it = j.find("subviews"); it != j.end()) {
            if (!it->is_array()) return fail("subviews must be a list"), nullptr;
            for (auto& s : *it) {
                ViewPtr child = build(s, depth + 1);
                if (!child) return nullptr;
                v->addSubview(child);
            }
        }
        return v;
    }

    // Sets what the JSON names on a view already made. A bad frame, background colour, content
    // mode, key equivalent, outlet or action fails the load; other values of the wrong type are
    // skipped and the view keeps what it had.
    bool apply(const json& j, const ViewPtr& v) {
        Rect r;
        if (auto it = j.find("frame"); it != j.end()) {
            if (!rect(*it, &r)) return fail("bad frame");
            v->setFrame(r);
        }
        Color c;
        if (auto it = j.find("backgroundColor"); it != j.end()) {
            if (!color(*it, &c)) return fail("bad backgroundColor");
            v->setBackgroundColor(c);
        }
        // Scratch value shared by the optional numbers below. It has no initial value, so it may
        // be read only after number has returned true, which the order of each && ensures.
        float f;
        if (auto it = j.find("alpha"); it != j.end() && number(*it, &f)) v->setAlpha(f);
        if (auto it = j.find("hidden"); it != j.end() && it->is_boolean()) v->setHidden(it->get<bool>());
        if (auto it = j.find("tag"); it != j.end() && it->is_number_integer()) v->setTag(it->get<int>());
        if (auto it = j.find("userInteraction"); it != j.end() && it->is_boolean())
            v->setUserInteractionEnabled(it->get<bool>());
        if (auto it = j.find("multipleTouch"); it != j.end() && it->is_boolean())
            v->setMultipleTouchEnabled(it->get<bool>());
        if (auto it = j.find("clipsToBounds"); it != j.end() && it->is_boolean()) v->setClipsToBounds(it->get<bool>());
        std::string mode = str(j, "contentMode");
        static const std::map<std::string, ContentMode> modes = {
            {"scaleToFill", ContentMode::ScaleToFill}, {"aspectFit", ContentMode::ScaleAspectFit},
            {"aspectFill", ContentMode::ScaleAspectFill}, {"center", ContentMode::Center},
            {"top", ContentMode::Top}, {"bottom", ContentMode::Bottom}};
        if (!mode.empty()) {
            auto m = modes.find(mode);
            if (m == modes.end()) return fail("unknown contentMode \"" + mode + "\"");
            v->setContentMode(m->second);
        }

        // These casts are separate tests, not an else chain, so a registered subclass of Button or
        // ScrollView also takes the properties of its base class.
        if (auto b = std::dynamic_pointer_cast<Button>(v)) {
            // Testing contains keeps a title set by the view's own constructor when the key is
            // absent; a title present but not a string sets an empty one.
            if (j.contains("title")) b->setTitle(str(j, "title"));
            if (j.contains("selectedTitle")) b->setTitle(str(j, "selectedTitle"), ControlState::Selected);
            if (auto img = image(j, "image")) b->setImage(img);
            if (auto img = image(j, "highlightedImage")) b->setImage(img, ControlState::Highlighted);
            if (auto img = image(j, "selectedImage")) b->setImage(img, ControlState::Selected);
            if (auto img = image(j, "backgroundImage")) b->setBackgroundImage(img);
            if (auto it = j.find("titleColor"); it != j.end() && color(*it, &c)) b->setTitleColor(c);
            if (auto it = j.find("fontSize"); it != j.end() && number(*it, &f)) b->setFontSize(f);
            const std::string key = str(j, "keyEquivalent");
            if (key == "cancel") b->setKeyEquivalent(KeyEquivalent::Cancel);
            else if (key == "default") b->setKeyEquivalent(KeyEquivalent::Default);
            else if (!key.empty()) return fail("unknown keyEquivalent \"" + key + "\"");
        }
        if (auto s = std::dynamic_pointer_cast<Slider>(v)) {
            // The limits go in before the value, so the value is set with its final range in
            // place.
            if (auto it = j.find("minimumValue"); it != j.end() && number(*it, &f)) s->setMinimumValue(f);
            if (auto it = j.find("maximumValue"); it != j.end() && number(*it, &f)) s->setMaximumValue(f);
            if (auto it = j.find("value"); it != j.end() && number(*it, &f)) s->setValue(f);
        }
        if (auto s = std::dynamic_pointer_cast<SegmentedControl>(v)) {
            if (auto it = j.find("segments"); it != j.end() && it->is_array()) {
                std::vector<std::string> t;
                // Entries that are not strings are dropped and later ones move up: ["A", 3, "B"]
                // gives two segments with B at index 1. selectedSegment is read afterwards and
                // counts in this shortened list.
                for (auto& e : *it)
                    if (e.is_string()) t.push_back(e.get<std::string>());
                s->setSegments(t);
            }
            if (auto it = j.find("selectedSegment"); it != j.end() && it->is_number_integer())
                s->setSelectedSegmentIndex(it->get<int>());
        }
        if (auto t = std::dynamic_pointer_cast<TextField>(v)) {
            // Unlike a button's title, text and placeholder are set even when their keys are
            // absent, which replaces anything a subclass constructor put there with an empty
            // string.
            t->setText(str(j, "text"));
            t->setPlaceholder(str(j, "placeholder"));
            if (auto it = j.find("secure"); it != j.end() && it->is_boolean()) t->setSecureTextEntry(it->get<bool>());
        }
        if (auto l = std::dynamic_pointer_cast<Label>(v)) {
            l->setText(str(j, "text"));
            if (auto it = j.find("textColor"); it != j.end() && color(*it, &c)) l->textColor = c;
            if (auto it = j.find("fontSize"); it != j.end() && number(*it, &f)) l->fontSize = f;
            if (auto it = j.find("bold"); it != j.end() && it->is_boolean()) l->bold = it->get<bool>();
            if (auto it = j.find("lines"); it != j.end() && it->is_number_integer()) l->numberOfLines = it->get<int>();
            std::string a = str(j, "alignment");
            if (a == "center") l->alignment = TextAlignment::Center;
            else if (a == "right") l->alignment = TextAlignment::Right;
        }
        if (auto t = std::dynamic_pointer_cast<TextView>(v)) {
            t->setText(str(j, "text"));
            if (auto it = j.find("textColor"); it != j.end() && color(*it, &c)) t->textColor = c;
            if (auto it = j.find("fontSize"); it != j.end() && number(*it, &f)) t->fontSize = f;
        }
        if (auto iv = std::dynamic_pointer_cast<ImageView>(v)) {
            if (auto img = image(j, "image")) iv->setImage(img);
        }
        if (auto sv = std::dynamic_pointer_cast<ScrollView>(v)) {
            if (auto it = j.find("contentSize"); it != j.end() && it->is_array() && it->size() == 2) {
                float w = 0, h = 0;
                // Both entries must be numbers, or the content size stays as it was; one good
                // entry is not applied alone.
                if (number((*it)[0], &w) && number((*it)[1], &h)) sv->setContentSize({w, h});
            }
            if (auto it = j.find("minimumZoomScale"); it != j.end() && number(*it, &f)) sv->setMinimumZoomScale(f);
            if (auto it = j.find("maximumZoomScale"); it != j.end() && number(*it, &f)) sv->setMaximumZoomScale(f);
            // Pairs each JSON key with the address of the matching flag in sv, so one loop serves
            // all four. The addresses are used only inside the loop, while sv is held.
            for (auto [key, flag] : {std::pair{"scrollEnabled", &sv->scrollEnabled}, std::pair{"bounces", &sv->bounces},
                                      std::pair{"delaysContentTouches", &sv->delaysContentTouches},
                                      std::pair{"canCancelContentTouches", &sv->canCancelContentTouches}})
                if (auto it = j.find(key); it != j.end() && it->is_boolean()) *flag = it->get<bool>();
        }
        if (auto ai = std::dynamic_pointer_cast<ActivityIndicator>(v)) {
            if (auto it = j.find("large"); it != j.end() && it->is_boolean()) ai->large = it->get<bool>();
        }
        if (auto nb = std::dynamic_pointer_cast<NavigationBar>(v)) {
            if (j.contains("navigationTitle")) {
                auto item = std::make_shared<NavigationItem>();
                item->title = str(j, "navigationTitle");
                nb->pushNavigationItem(item);
            }
        }

        std::string outletName = str(j, "outlet");
        if (!outletName.empty()) {
            // The view gets its name even when no owner is given, so a tree loaded without a
            // controller still carries its outlet names.
            v->setName(outletName);
            if (owner && !owner->setOutlet(outletName, v))
                return fail("outlet \"" + outletName + "\" is unknown or of another class than " + v->className());
        }
        if (auto it = j.find("actions"); it != j.end()) {
            auto ctl = std::dynamic_pointer_cast<Control>(v);
            if (!ctl || !it->is_array()) return fail("actions need a control and a list");
            for (auto& a : *it) {
                if (!a.is_object()) return fail("bad action");
                bool ok = false;
                // An action without an event name, or with one that is not a string, counts as
                // touchUpInside. A name that is given must be known, or ok stays false and the
                // load fails.
                ControlEvent e = controlEventFromName(str(a, "event").empty() ? "touchUpInside" : str(a, "event"), &ok);
                std::string name = str(a, "action");
                if (!ok) return fail("unknown control event in action \"" + name + "\"");
                // Without a controller there is nothing to call, but the event names have still
                // been checked.
                if (!owner) continue;
                if (!owner->hasAction(name)) return fail("action \"" + name + "\" is unknown");
                // Look the action up when it fires, so a controller may rebind it.
                ctl->addTarget(e, whileControllerAlive(owner, [name](ViewController& o, View* sender) {
                                   // The name is captured by value because the loader and its JSON
                                   // are gone when the control fires. If the controller no longer
                                   // has the action by then, nothing happens.
                                   if (auto fn = o.action(name)) fn(sender);
                               }));
            }
        }
        return true;
    }
};

}  // namespace

// Registering a name again replaces its factory, built-in classes included, for views built
// afterwards. The factory must return a non-null view, as the loader sets properties on it at
// once.
void registerViewClass(const std::string& className, ViewFactory factory) {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry()[className] = std::move(factory);
}

InterfaceLoadResult loadInterfaceText(const std::string& text, ViewController* owner) {
    InterfaceLoadResult out;
    // The last argument turns exceptions off, so malformed text yields a discarded value to test
    // for instead of a throw.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        out.error = "interface file is not valid JSON";
        return out;
    }
    Loader l{owner, {}};
    ViewPtr root = l.build(j, 0);
    if (!root || !l.error.empty()) {
        out.error = l.error.empty() ? "interface file could not be built" : l.error;
        return out;
    }
    out.root = root;
    return out;
}

InterfaceLoadResult loadInterfaceFile(const std::string& name, ViewController* owner) {
    // The name has no extension: "settings" looks for ui/settings with type json. A file that is
    // missing and one that cannot be read give the same message.
    std::string path = Bundle::pathForResource("ui/" + name, "json");
    std::optional<std::string> text = path.empty() ? std::nullopt : readTextFile(path);
    if (!text) return {nullptr, "interface file \"" + name + "\" not found"};
    InterfaceLoadResult r = loadInterfaceText(*text, owner);
    // Puts the file's name in front, as in "settings: bad frame", since errors from the text alone
    // do not say where they arose.
    if (!r.error.empty()) r.error = name + ": " + r.error;
    return r;
}

}  // namespace plat
