#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace nmdl
{

/** Walks a flat weight vector from the first value to the last; every layer takes its values in
    turn. Reading past the end throws std::runtime_error, so a vector that is too short can never
    be read out of bounds even if a count check upstream were wrong. */
class WeightReader
{
public:
    explicit WeightReader (const std::vector<float>& weightsToRead) : weights (weightsToRead) {}

    float next()
    {
        if (position >= weights.size())
            throw std::runtime_error ("Weight vector is shorter than the architecture needs");
        return weights[position++];
    }

    size_t getPosition() const noexcept { return position; }

private:
    const std::vector<float>& weights;
    size_t position = 0;
};

} // namespace nmdl
