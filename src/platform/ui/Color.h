#pragma once
// RGBA colour with components in 0..1, as views and drawing contexts take it.
namespace plat {

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color gray(float w, float alpha = 1) { return {w, w, w, alpha}; }
    static Color rgb(int r, int g, int b, float alpha = 1) { return {r / 255.f, g / 255.f, b / 255.f, alpha}; }
    bool isClear() const { return a <= 0; }
    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace plat
