// Deterministic benchmark inputs.
//
// Every input array is described by a recipe (generator, element type, shape, seed) that both the
// C++ driver and numpy_bench.py turn into the same values: element i of a recipe depends only on
// (generator, seed, i, shape), through splitmix64 and exact integer or binary-fraction arithmetic,
// so both sides produce bit-identical data. Keep the formulas here and in numpy_bench.py in step.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vyx::array::bench {

enum class Elem { Double, Int, Int64 };

inline const char* elem_name(Elem e) {
    switch (e) {
        case Elem::Double: return "double";
        case Elem::Int: return "int";
        case Elem::Int64: return "int64";
    }
    return "?";
}

// Generators:
//   u01   uniform [0, 1): (z >> 11) * 2^-53
//   u05   uniform [0.5, 1.5): 0.5 + u01 (a divisor that is never 0)
//   small integers z mod 200 (sums of 10^7 of them stay inside int32)
//   nz    integers 1 + z mod 200 (an integer divisor that is never 0)
//   wide  integers z mod 100000 (many repeats: unique has work to do)
//   bins  integers z mod 1000 (bincount input)
//   perm  distinct integers: (i * 2654435761) mod 2^31 (a bijection, so argsort has no ties)
//   mat   n x n: (u01 - 0.5) / sqrt(n) + identity (well conditioned, determinant near 1)
//   spd   symmetric n x n: mat's formula on the upper triangle, mirrored (positive definite)
enum class Gen { U01, U05, Small, Nz, Wide, Bins, Perm, Mat, Spd };

inline const char* gen_name(Gen g) {
    switch (g) {
        case Gen::U01: return "u01";
        case Gen::U05: return "u05";
        case Gen::Small: return "small";
        case Gen::Nz: return "nz";
        case Gen::Wide: return "wide";
        case Gen::Bins: return "bins";
        case Gen::Perm: return "perm";
        case Gen::Mat: return "mat";
        case Gen::Spd: return "spd";
    }
    return "?";
}

struct Recipe {
    Gen gen = Gen::U01;
    Elem elem = Elem::Double;
    std::vector<int64_t> shape;
    uint64_t seed = 1;

    int64_t count() const {
        int64_t n = 1;
        for (int64_t d : shape) n *= d;
        return n;
    }
    // "gen/elem/d1xd2/seed", the form numpy_bench.py parses.
    std::string text() const {
        std::string dims;
        for (size_t i = 0; i < shape.size(); ++i) {
            if (i) dims.push_back('x');
            dims.append(std::to_string(shape[i]));
        }
        std::string out = gen_name(gen);
        for (const std::string& part : {std::string(elem_name(elem)), dims, std::to_string(seed)}) {
            out.push_back('/');
            out.append(part);
        }
        return out;
    }
};

inline uint64_t splitmix64(uint64_t seed, uint64_t i) {
    uint64_t z = seed + (i + 1) * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

inline double unit_real(uint64_t seed, uint64_t i) {
    return static_cast<double>(splitmix64(seed, i) >> 11) * 0x1.0p-53;
}

// Element i (row-major) of the recipe, as a double (exact for every integer generator).
inline double recipe_value(const Recipe& r, int64_t i) {
    const auto u = static_cast<uint64_t>(i);
    switch (r.gen) {
        case Gen::U01: return unit_real(r.seed, u);
        case Gen::U05: return 0.5 + unit_real(r.seed, u);
        case Gen::Small: return static_cast<double>(splitmix64(r.seed, u) % 200);
        case Gen::Nz: return static_cast<double>(1 + splitmix64(r.seed, u) % 200);
        case Gen::Wide: return static_cast<double>(splitmix64(r.seed, u) % 100000);
        case Gen::Bins: return static_cast<double>(splitmix64(r.seed, u) % 1000);
        case Gen::Perm: return static_cast<double>((u * 2654435761ULL) & 0x7fffffffULL);
        case Gen::Mat:
        case Gen::Spd: {
            const int64_t n = r.shape.back();
            int64_t row = i / n, col = i % n;
            if (r.gen == Gen::Spd && row > col) std::swap(row, col);
            const double v = (unit_real(r.seed, static_cast<uint64_t>(row * n + col)) - 0.5) /
                             std::sqrt(static_cast<double>(n));
            return row == col ? v + 1.0 : v;
        }
    }
    return 0.0;
}

inline std::vector<double> recipe_values(const Recipe& r) {
    std::vector<double> v(static_cast<size_t>(r.count()));
    for (int64_t i = 0; i < r.count(); ++i) v[static_cast<size_t>(i)] = recipe_value(r, i);
    return v;
}

}  // namespace vyx::array::bench
