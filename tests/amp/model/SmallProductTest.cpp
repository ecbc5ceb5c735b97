/*
 * Compares SmallProduct, a packed dilated convolution on raw column data, with the same sum built
 * from Eigen matrix products. Weights, bias and dilation are packed once per case, then multiply
 * reads the input and writes or adds to the output through pointers and column strides.
 */
#include "amp/model/SmallProduct.h"

#include <gtest/gtest.h>

#include <random>

// The packed kernels against a plain Eigen product, for unrolled, padded and general heights,
// with and without bias, accumulation and dilation.
TEST (SmallProduct, MatchesThePlainProductForEveryHeight)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    for (const int rows : { 1, 3, 5, 6, 9, 12, 13, 20, 32, 33, 40 })
        for (const int taps : { 1, 3 })
            for (const bool accumulate : { false, true })
            {
                SCOPED_TRACE (testing::Message() << "rows " << rows << " taps " << taps << " accumulate " << accumulate);
                // With 3 taps inStart is 2 x 2 + 1 = 5, so the oldest tap starts at column 5 - 4 =
                // 1 and stays inside the input.
                const int cols = 7, dilation = 2, n = 11, inStart = dilation * (taps - 1) + 1;
                std::vector<Eigen::MatrixXf> weights ((size_t) taps, Eigen::MatrixXf (rows, cols));
                for (auto& w : weights)
                    w = w.unaryExpr ([&] (float) { return value (rng); });
                Eigen::VectorXf bias = Eigen::VectorXf::NullaryExpr (rows, [&] { return value (rng); });
                const Eigen::MatrixXf in = Eigen::MatrixXf::NullaryExpr (cols, inStart + n, [&] { return value (rng); });
                // Random rather than zero, so a kernel that added when it should overwrite would
                // be noticed.
                Eigen::MatrixXf out = Eigen::MatrixXf::NullaryExpr (rows, n, [&] { return value (rng); });

                // Taken before multiply runs, because that call changes out.
                Eigen::MatrixXf expected = accumulate ? out : Eigen::MatrixXf::Zero (rows, n);
                for (int k = 0; k < taps; ++k)
                    expected += weights[(size_t) k] * in.middleCols (inStart + dilation * (k + 1 - taps), n);
                expected.colwise() += bias;

                nmdl::SmallProduct product;
                product.pack (weights, bias, dilation);
                product.multiply (in.data(), in.rows(), inStart, n, out.data(), out.rows(), accumulate);
                EXPECT_LT ((out - expected).cwiseAbs().maxCoeff(), 1.0e-5f);
            }
}
