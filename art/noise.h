// Deterministic noise: nothing in the art depends on time or on randomness
// other than this fixed hash.
#pragma once

#include <cstdint>

namespace art {

// A lattice point's hash for a seed as 0..1.
float rnd(int x, int y, uint32_t seed);
// Value noise, 0..1: the lattice values smoothly blended.
float vnoise(float x, float y, uint32_t seed);
// `oct` octaves of value noise, each finer and half as strong, 0..1.
float fbm(float x, float y, uint32_t seed, int oct = 4);

}  // namespace art
