// A random source for tests: yields the values it is given, in turn, and
// counts how often the game reseeds it.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "random_source.h"

namespace zirvo {

class FixedSource final : public RandomSource {
public:
    explicit FixedSource(std::vector<double> values, int* reseeds = nullptr)
        : values_(std::move(values)), reseeds_(reseeds) {}

    void Reseed() override {
        if (reseeds_ != nullptr) ++*reseeds_;
    }
    double Next() override { return values_.at(next_++ % values_.size()); }

private:
    std::vector<double> values_;
    std::size_t next_ = 0;
    int* reseeds_;
};

// The draw that makes the secret s: floor(100 * r) + 1 == s.
inline double DrawFor(int secret) { return (secret - 0.5) / 100.0; }

}  // namespace zirvo
