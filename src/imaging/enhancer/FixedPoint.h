#pragma once
// 16.16 fixed-point arithmetic shared by the enhancer engines (65536 = 1.0).
#include <cstdint>

constexpr int kF16One = 65536;

// Product of two 16.16 values: the magnitudes are multiplied, shifted right by 16 and truncated to
// 32 bits; the sign is applied afterwards, so results round toward zero.
int F16p16_Mult(int a, int b);

// Quotient of two 16.16 values; b = 0 gives 0. The fraction is found bit by bit against a trial
// divisor that is halved each step (truncating), so for divisors that are not whole numbers the
// low fraction bits are approximate. The tone curves are defined by exactly this procedure.
int F16p16_Div(int a, int b);
