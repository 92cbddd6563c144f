// The benchmark rows and, where a plain C++ computation is cheap, their reference answers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "bench_case.h"

namespace vyx::array::bench {

// Entries keep a fixed order, and fields at their defaults are left out: table_item 1 with
// absolute set gives "item=1;abs=1", while a row with nothing set gives an empty string.
std::string BenchCase::params() const {
    std::string out;
    auto add = [&](const std::string& kv) { out += (out.empty() ? "" : ";") + kv; };
    for (size_t i = 0; i < numbers.size(); ++i) {
        const auto& n = numbers[i];
        char text[64];
        // Seventeen significant digits let a double survive the trip through text unchanged.
        std::snprintf(text, sizeof text, "n%zu=%s:%.17g", i, elem_name(n.elem), n.value);
        add(text);
    }
    if (table_item >= 0) add("item=" + std::to_string(table_item));
    if (pick >= 0) add("pick=" + std::to_string(pick));
    if (absolute) add("abs=1");
    return out;
}

namespace {

using Values = std::vector<std::vector<double>>;

Recipe rec(Gen g, Elem e, std::vector<int64_t> shape, uint64_t seed) {
    return Recipe{g, e, std::move(shape), seed};
}

// Element-wise result semantics of the plug-in: integers wrap in their width, `/` truncates.
double binary(const std::string& op, Elem e, double x, double y) {
    // Int results go through int64_t and uint32_t so that overflow wraps modulo 2^32: 2147483647 +
    // 1 becomes -2147483648. A direct cast from double to int32_t would be undefined outside its
    // range. Int64 results pass through as doubles, so they are exact only while a double can hold
    // them.
    auto wrap = [e](double v) {
        if (e == Elem::Int) return static_cast<double>(static_cast<int32_t>(
                                static_cast<uint32_t>(static_cast<int64_t>(v))));
        return v;
    };
    if (op == "+") return wrap(x + y);
    if (op == "*") return wrap(x * y);
    // Truncation goes toward zero: -7 / 2 gives -3, where a floor would give -4.
    if (op == "/") return e == Elem::Double ? x / y : std::trunc(x / y);
    return x < y ? 1.0 : 0.0;
}

// Unlisted symbols fall through to less-than here and in binary(), so a new operator has to be
// added to both.
int opcode_of(const std::string& op) {
    if (op == "+") return OP_ADD;
    if (op == "*") return OP_MUL;
    if (op == "/") return OP_DIV;
    return OP_LT;
}

// The scalar is also the divisor of the "/" row, so it must not be zero.
NumberArg scalar_for(Elem e) { return e == Elem::Double ? NumberArg{e, 1.5} : NumberArg{e, 3}; }

Gen left_gen(Elem e) { return e == Elem::Double ? Gen::U01 : Gen::Small; }
Gen right_gen(Elem e) { return e == Elem::Double ? Gen::U05 : Gen::Nz; }

// Adds 42 rows for one length: three operators with four variants and "<" with two make 14, times
// three element types.
void add_binary(std::vector<BenchCase>& out, int64_t n) {
    for (const char* op : {"+", "*", "/", "<"}) {
        for (Elem e : {Elem::Double, Elem::Int, Elem::Int64}) {
            const std::string sop = op;
            // Row length of the broadcast case: n = 1000 gives 10 rows of 100, n = 100000 gives
            // 100 rows of 1000. n has to be a multiple of cols, or n / cols rows would hold fewer
            // than n elements.
            const int64_t cols = n <= 1000 ? std::min<int64_t>(n, 100) : 1000;
            BenchCase base;
            base.op = sop;
            base.elem = e;
            base.size = std::to_string(n);
            base.work = n;
            base.opcode = opcode_of(sop);
            base.rel_tol = 1e-12;

            // Captures copies because the row keeps this function after add_binary returns. The
            // modulo repeats the right operand for each row: with 100 columns, left element 250
            // meets right element 50. For operands of equal length it changes nothing.
            auto elementwise = [sop, e](const Values& in) {
                std::vector<double> r(in[0].size());
                for (size_t i = 0; i < r.size(); ++i)
                    r[i] = binary(sop, e, in[0][i], in[1][i % in[1].size()]);
                return checksum_of(r);
            };

            BenchCase c = base;
            c.variant = "arr";
            c.kind = CallKind::Operator;
            c.inputs = {rec(left_gen(e), e, {n}, 11), rec(right_gen(e), e, {n}, 22)};
            c.reference = elementwise;
            out.push_back(c);

            // From here on c is reused, and each variant sets only what differs; this one inherits
            // kind and reference from "arr".
            c.variant = "bcast";
            c.inputs = {rec(left_gen(e), e, {n / cols, cols}, 11),
                        rec(right_gen(e), e, {cols}, 33)};
            out.push_back(c);

            if (sop == "<") continue;  // an in-place comparison replaces the array by a mask

            // The expected values are those of "arr", so the inherited reference still fits, but
            // the right operand has to return to the full length.
            c.variant = "inplace";
            c.kind = CallKind::InPlace;
            c.inputs = {rec(left_gen(e), e, {n}, 11), rec(right_gen(e), e, {n}, 22)};
            out.push_back(c);

            c.variant = "inplace_s";
            c.kind = CallKind::InPlaceScalar;
            c.inputs = {rec(left_gen(e), e, {n}, 11)};
            c.numbers = {scalar_for(e)};
            // Taken out of c because the closure outlives it.
            const double s = c.numbers[0].value;
            c.reference = [sop, e, s](const Values& in) {
                std::vector<double> r(in[0].size());
                for (size_t i = 0; i < r.size(); ++i) r[i] = binary(sop, e, in[0][i], s);
                return checksum_of(r);
            };
            out.push_back(c);
        }
    }
}

void add_unary(std::vector<BenchCase>& out, int64_t n) {
    struct Fn {
        const char* name;
        double (*f)(double);
        Elem elem;
        Gen gen;
    };
    // The lambdas pick the double overload of each math function and, having no captures, convert
    // to the plain pointer in Fn.
    const Fn fns[] = {{"xexp", [](double x) { return std::exp(x); }, Elem::Double, Gen::U01},
                      {"xlog", [](double x) { return std::log(x); }, Elem::Double, Gen::U05},
                      {"xsin", [](double x) { return std::sin(x); }, Elem::Double, Gen::U01},
                      {"xsinh", [](double x) { return std::sinh(x); }, Elem::Double, Gen::U01},
                      {"xtanh", [](double x) { return std::tanh(x); }, Elem::Double, Gen::U01},
                      {"xsqrt", [](double x) { return std::sqrt(x); }, Elem::Double, Gen::U01},
                      {"xabs", [](double x) { return std::fabs(x); }, Elem::Double, Gen::U01},
                      {"xabs", [](double x) { return std::fabs(x); }, Elem::Int, left_gen(Elem::Int)}};
    for (const Fn& fn : fns) {
        BenchCase c;
        c.op = fn.name;
        c.elem = fn.elem;
        c.size = std::to_string(n);
        c.work = n;
        c.inputs = {rec(fn.gen, fn.elem, {n}, 11)};
        c.rel_tol = 1e-12;
        // fn refers into a local array, so the closure gets its own copy of the pointer.
        auto f = fn.f;
        c.reference = [f](const Values& in) {
            std::vector<double> r(in[0].size());
            std::transform(in[0].begin(), in[0].end(), r.begin(), f);
            return checksum_of(r);
        };
        out.push_back(c);
    }
}

// Integer inputs arrive as doubles and keep their fraction here: {1, 2} gives 1.5.
double mean_of(const std::vector<double>& v) {
    return v.empty() ? NAN : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

void add_reductions(std::vector<BenchCase>& out, int64_t n) {
    struct Red {
        const char* name;
        double (*f)(const std::vector<double>&);
    };
    // Each reference reduces the whole input to one double. The input must not be empty, since
    // xamax dereferences the position it finds.
    const Red reds[] = {
        {"xsum", [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }},
        {"xamax", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }},
        {"xargmin",
         [](const std::vector<double>& v) {
             // min_element returns the first of equal minima, so ties expect the lowest index: {4,
             // 1, 1} gives 1.
             return static_cast<double>(std::min_element(v.begin(), v.end()) - v.begin());
         }},
        {"xmean", [](const std::vector<double>& v) { return mean_of(v); }},
        {"xvariance",
         [](const std::vector<double>& v) {
             const double m = mean_of(v);
             double s = 0.0;
             for (double x : v) s += (x - m) * (x - m);
             // Divides by n and not n - 1: {1, 2, 3} gives 2 / 3.
             return s / static_cast<double>(v.size());
         }},
    };
    for (const Red& red : reds) {
        for (Elem e : {Elem::Double, Elem::Int, Elem::Int64}) {
            BenchCase c;
            c.op = red.name;
            c.elem = e;
            c.size = std::to_string(n);
            c.work = n;
            c.inputs = {rec(left_gen(e), e, {n}, 11)};
            auto f = red.f;
            // Wrapping the number in a one-element list matches result_checksum, which also treats
            // a number as one value of weight 1.
            c.reference = [f](const Values& in) { return checksum_of({f(in[0])}); };
            out.push_back(c);
        }
    }
}

// One BenchCase per element type is altered step by step and pushed after each step. What a row
// changes for itself (abs_tol, numbers, pick) is therefore put back before the next row, or it
// would leak into it. n must be at least 1, as the references index the middle element.
void add_sorting(std::vector<BenchCase>& out, int64_t n) {
    auto sorted = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    for (Elem e : {Elem::Double, Elem::Int}) {
        // xargsort is compared index by index, and tied values would allow several correct
        // answers, so its input should hold no duplicates.
        const Gen distinct = e == Elem::Double ? Gen::U01 : Gen::Perm;
        BenchCase c;
        c.elem = e;
        c.size = std::to_string(n);
        c.work = n;
        c.inputs = {rec(distinct, e, {n}, 11)};

        c.op = "xsort";
        c.reference = [sorted](const Values& in) { return checksum_of(sorted(in[0])); };
        out.push_back(c);

        c.op = "xargsort";
        c.reference = [](const Values& in) {
            // Positions are stored as doubles because checksum_of takes doubles; they are exact up
            // to 2^53.
            std::vector<double> idx(in[0].size());
            std::iota(idx.begin(), idx.end(), 0.0);
            std::sort(idx.begin(), idx.end(), [&](double a, double b) {
                return in[0][static_cast<size_t>(a)] < in[0][static_cast<size_t>(b)];
            });
            return checksum_of(idx);
        };
        out.push_back(c);

        c.op = "xmedian";
        c.abs_tol = e == Elem::Double ? 1e-12 : 1.0;  // an int median truncates (a + b) / 2
        c.reference = [sorted, e](const Values& in) {
            auto v = sorted(in[0]);
            const size_t h = v.size() / 2;
            // An even length averages the two middle values: sorted {1, 2, 4, 7} gives (2 + 4) / 2
            // = 3. For integers, sorted {1, 2} gives 1.5, which is then cut to 1.
            double m = v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
            if (e != Elem::Double) m = std::trunc(m);
            return checksum_of({m});
        };
        out.push_back(c);
        c.abs_tol = 1e-12;

        c.op = "xpartition";
        c.numbers = {NumberArg{e == Elem::Int64 ? Elem::Int64 : Elem::Int, static_cast<double>(n / 2)}};
        // A partition settles only the element at the requested position and leaves the order on
        // both sides open, so comparing the whole array would reject correct results.
        c.pick = n / 2;
        c.reference = [sorted](const Values& in) {
            auto v = sorted(in[0]);
            return checksum_of({v[v.size() / 2]});
        };
        out.push_back(c);
        c.numbers.clear();
        c.pick = -1;

        c.op = "xunique";
        c.inputs = {rec(e == Elem::Double ? Gen::U01 : Gen::Wide, e, {n}, 11)};
        c.reference = [sorted](const Values& in) {
            auto v = sorted(in[0]);
            // std::unique removes only adjacent repeats, which is why the values are sorted first:
            // {3, 1, 3} becomes {1, 3}. The checksum's count then also verifies how many distinct
            // values were found.
            v.erase(std::unique(v.begin(), v.end()), v.end());
            return checksum_of(v);
        };
        out.push_back(c);
    }
}

void add_binning(std::vector<BenchCase>& out, int64_t n) {
    for (int bins : {10, 100}) {
        BenchCase c;
        c.op = "xhistogram";
        c.variant = "bins=" + std::to_string(bins);
        c.elem = Elem::Double;
        c.size = std::to_string(n);
        c.work = n;
        c.inputs = {rec(Gen::U01, Elem::Double, {n}, 11)};
        c.numbers = {NumberArg{Elem::Int, static_cast<double>(bins)}};
        // Such a move alters two bins by one each, and weights reach at most 7, so the sum shifts
        // by no more than 7 + 7 = 14.
        c.abs_tol = 14.0;  // a value on a bin edge may fall either side: one count moves
        c.reference = [bins](const Values& in) {
            const auto [lo, hi] = std::minmax_element(in[0].begin(), in[0].end());
            std::vector<double> counts(static_cast<size_t>(bins));
            for (double v : in[0]) {
                // Scales the range from lo to hi onto the bins: with 10 bins over 0 to 1, 0.37
                // lands in bin 3. The maximum itself computes to 10 and the clamp puts it into the
                // last bin, 9. The input needs at least two different values, or the divisor is
                // zero.
                auto i = static_cast<int64_t>(std::floor(bins * (v - *lo) / (*hi - *lo)));
                counts[static_cast<size_t>(std::clamp<int64_t>(i, 0, bins - 1))] += 1;
            }
            return checksum_of(counts);
        };
        out.push_back(c);
    }
    for (Elem e : {Elem::Int, Elem::Int64}) {
        BenchCase c;
        c.op = "xbincount";
        c.elem = e;
        c.size = std::to_string(n);
        c.work = n;
        c.inputs = {rec(Gen::Bins, e, {n}, 11)};
        c.reference = [](const Values& in) {
            // One slot for each value from 0 to the maximum: {0, 2, 2} gives {1, 0, 2}. Values
            // serve directly as indices, so they must not be negative.
            std::vector<double> counts(static_cast<size_t>(*std::max_element(in[0].begin(), in[0].end())) + 1);
            for (double v : in[0]) counts[static_cast<size_t>(v)] += 1;
            return checksum_of(counts);
        };
        out.push_back(c);
    }
}

// Reference of a product at the sampled positions only (a full matrix product is too slow here).
Checksum sampled_product(const std::vector<double>& a, const std::vector<double>& b, int64_t rows,
                         int64_t inner, int64_t cols) {
    // Has the full result size, but positions outside the sample stay 0.
    std::vector<double> r(static_cast<size_t>(rows * cols));
    const auto count = static_cast<int64_t>(r.size());
    const int64_t m = std::min<int64_t>(count, kChecksumSamples);
    for (int64_t k = 0; k < m; ++k) {
        // Must match the position formula in checksum_sampled, or the checksum would pick up those
        // unfilled zeros. For a 256 x 256 result, k = 10 gives p = 655, which is row 2, column
        // 143.
        const int64_t p = k * count / m, i = p / cols, j = p % cols;
        double s = 0.0;
        for (int64_t t = 0; t < inner; ++t)
            s += a[static_cast<size_t>(i * inner + t)] * b[static_cast<size_t>(t * cols + j)];
        r[static_cast<size_t>(p)] = s;
    }
    return checksum_of(r);
}

void add_products(std::vector<BenchCase>& out, int64_t n) {
    BenchCase c;
    c.op = "xdot";
    c.elem = Elem::Double;
    c.size = std::to_string(n);
    c.rel_tol = 1e-10;

    c.variant = "vv";
    c.work = n;
    c.inputs = {rec(Gen::U01, Elem::Double, {n}, 51), rec(Gen::U01, Elem::Double, {n}, 52)};
    // Treats the vectors as 1 x n and n x 1, so the reference holds a single value, as a number
    // result does.
    c.reference = [n](const Values& in) { return sampled_product(in[0], in[1], 1, n, 1); };
    out.push_back(c);

    c.variant = "mv";
    c.work = n * n;
    c.inputs = {rec(Gen::U01, Elem::Double, {n, n}, 53), rec(Gen::U01, Elem::Double, {n}, 52)};
    c.reference = [n](const Values& in) { return sampled_product(in[0], in[1], n, n, 1); };
    out.push_back(c);

    c.variant = "mm";
    c.work = n * n * n;
    c.inputs = {rec(Gen::U01, Elem::Double, {n, n}, 53), rec(Gen::U01, Elem::Double, {n, n}, 54)};
    c.reference = [n](const Values& in) { return sampled_product(in[0], in[1], n, n, n); };
    out.push_back(c);
}

// These rows carry no reference, so check() returns at once and leaves their self_check untouched.
void add_linalg(std::vector<BenchCase>& out, int64_t n) {
    const Recipe a = rec(Gen::Mat, Elem::Double, {n, n}, 41);
    const Recipe spd = rec(Gen::Spd, Elem::Double, {n, n}, 42);
    const Recipe b = rec(Gen::U01, Elem::Double, {n}, 43);
    struct Row {
        const char* name;
        std::vector<Recipe> inputs;
        int item;
        bool absolute;
    };
    // Item -1 checks the result itself, while 0 or 1 selects a slot of a returned table. The
    // factors of a QR decomposition are unique only up to signs, so xqr sums absolute values.
    const Row rows[] = {
        {"xinv", {a}, -1, false},      {"xsolve", {a, b}, -1, false},
        {"xdet", {a}, -1, false},      {"xcholesky", {spd}, -1, false},
        {"xeigh", {spd}, 0, false},    {"xsvd", {a}, 1, false},
        {"xqr", {a}, 1, true},         {"xlstsq", {a, b}, 0, false},
        {"xpinv", {a}, -1, false},
    };
    for (const Row& row : rows) {
        BenchCase c;
        c.op = row.name;
        c.elem = Elem::Double;
        c.size = std::to_string(n) + "x" + std::to_string(n);
        c.work = n * n * n;
        c.inputs = row.inputs;
        c.table_item = row.item;
        c.absolute = row.absolute;
        c.rel_tol = 1e-7;
        c.abs_tol = 1e-9;
        out.push_back(c);
    }
}

}  // namespace

// Short mode keeps the same operations but runs each at one small size. Its 16 x 16 results have
// 256 elements, few enough for the checksum to cover them completely.
std::vector<BenchCase> all_cases(const CaseOptions& options) {
    const bool s = options.short_mode;
    const std::vector<int64_t> elementwise_sizes =
        s ? std::vector<int64_t>{1000} : std::vector<int64_t>{1000, 100000, 10000000};
    const int64_t sort_size = s ? 1000 : 1000000;
    const std::vector<int64_t> product_sizes = s ? std::vector<int64_t>{16} : std::vector<int64_t>{256, 1024};
    const int64_t linalg_size = s ? 16 : 256;

    std::vector<BenchCase> out;
    for (int64_t n : elementwise_sizes) {
        add_binary(out, n);
        add_unary(out, n);
        add_reductions(out, n);
    }
    add_sorting(out, sort_size);
    add_binning(out, sort_size);
    for (int64_t n : product_sizes) add_products(out, n);
    add_linalg(out, linalg_size);
    return out;
}

}  // namespace vyx::array::bench
