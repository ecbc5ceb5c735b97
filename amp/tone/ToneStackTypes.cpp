/*
 * Holds the fixed data of the tone stacks as one compile-time table and hands out read-only
 * pointers into it. The lookup turns a type number into a row by position, so it relies on the
 * rows standing in ascending order with no gaps. Component values are written in the usual units
 * and multiplied out to plain ohms and farads, which is what a reader of a row gets. A reader must
 * stop at numSections, because the array slots after it hold default sections and not data of that
 * type.
 */
#include "amp/tone/ToneStackTypes.h"

namespace
{
// These multipliers are doubles, so integer values in the rows are converted before the product is
// formed: 250 * kOhm gives 250000.0 ohms and 4.8 * kOhm gives 4800.0.
constexpr double kOhm = 1.0e3;
constexpr double MOhm = 1.0e6;
// With farads here and ohms above, a product of one R and one C is directly in seconds: 250 * kOhm
// times 470 * pF is 2.5e5 * 4.7e-10 = 1.175e-4 s.
constexpr double pF = 1.0e-12;
constexpr double nF = 1.0e-9;

// These numbers go into eqType, the first EqSection constructor argument, so they must stay equal
// to the numbering EqSection uses. A section row reads type, slope in dB per octave, frequency in
// Hz, q and gain in dB.
constexpr int bell = 0;
constexpr int lowShelf = 1;
// Only types 3 and 25 use this shape, each time as the last section and with a negative gain.
constexpr int highShelf = 3;

// Component values scaled so that the network coefficients come out as the measured amps'
// to double precision (only products of one R per C enter them).
constexpr std::array<ToneStackType, 25> types { {
    { 1, 1 * MOhm, 1 * MOhm, 10 * kOhm, 100 * kOhm, 50 * pF, 22 * nF, 22 * nF, 5.95, 2,
      { { { lowShelf, 12, 20.716, 1.0, 4.0 }, { bell, 12, 658.49, 0.802, 15.4 } } } },
    { 2, 250 * kOhm, 1 * MOhm, 25 * kOhm, 32 * kOhm, 470 * pF, 22 * nF, 22 * nF, 3.85, 3,
      { { { lowShelf, 12, 18.997, 1.0, 4.08 }, { bell, 24, 77.398, 0.964, -1.8 }, { bell, 24, 704.46, 0.811, 3.95 } } } },
    { 3, 250 * kOhm, 250 * kOhm, 10 * kOhm, 100 * kOhm, 100 * pF, 100 * nF, 47 * nF, 7.4, 3,
      { { { bell, 12, 11.233, 0.549, 5.99 }, { bell, 12, 557.01, 0.388, 17.24 }, { highShelf, 12, 5303.3, 1.0, -1.57 } } } },
    { 4, 250 * kOhm, 1 * MOhm, 25 * kOhm, 56 * kOhm, 250 * pF, 20 * nF, 20 * nF, 4.7, 3,
      { { { lowShelf, 12, 19.838, 1.0, 4.23 }, { bell, 36, 63.589, 1.051, -1.2 }, { bell, 24, 786.13, 0.625, 6.55 } } } },
    { 5, 250 * kOhm, 1 * MOhm, 33 * kOhm, 51 * kOhm, 220 * pF, 15 * nF, 47 * nF, 4.1, 2,
      { { { lowShelf, 12, 22.591, 1.0, 5.19 }, { bell, 12, 532.17, 0.442, 6.73 } } } },
    { 6, 220 * kOhm, 220 * kOhm, 10 * kOhm, 100 * kOhm, 220 * pF, 47 * nF, 47 * nF, 5.9, 3,
      { { { bell, 36, 49.8, 0.625, -2.54 }, { bell, 24, 463.04, 1.25, 5.08 }, { lowShelf, 12, 2135.2, 1.0, 10.0 } } } },
    { 7, 250 * kOhm, 1 * MOhm, 20 * kOhm, 100 * kOhm, 600 * pF, 47 * nF, 47 * nF, 5.1, 2,
      { { { lowShelf, 12, 18.997, 1.0, 1.83 }, { bell, 12, 249.06, 0.639, 11.17 } } } },
    { 8, 250 * kOhm, 250 * kOhm, 25 * kOhm, 100 * kOhm, 250 * pF, 22 * nF, 22 * nF, 5.1, 4,
      { { { lowShelf, 12, 17.42, 1.0, 2.88 }, { bell, 12, 19.949, 0.025, 8.2 }, { bell, 24, 86.538, 0.776, -2.87 },
          { bell, 24, 881.1, 0.846, 2.99 } } } },
    { 9, 250 * kOhm, 250 * kOhm, 10 * kOhm, 100 * kOhm, 250 * pF, 100 * nF, 47 * nF, 5.6, 2,
      { { { lowShelf, 12, 33.363, 1.0, 6.1 }, { bell, 12, 342.09, 0.423, 15.19 } } } },
    { 10, 250 * kOhm, 250 * kOhm, 25 * kOhm, 130 * kOhm, 250 * pF, 100 * nF, 22 * nF, 5.3, 2,
      { { { bell, 24, 487.98, 0.985, 5.43 }, { lowShelf, 12, 2431.6, 1.0, 5.85 } } } },
    { 11, 500 * kOhm, 500 * kOhm, 47 * kOhm, 135 * kOhm, 50 * pF, 120 * nF, 40 * nF, 6.05, 3,
      { { { lowShelf, 12, 20.716, 1.0, 1.81 }, { bell, 12, 534.25, 0.293, 10.57 }, { bell, 24, 17582.0, 0.743, -1.25 } } } },
    { 12, 220 * kOhm, 1 * MOhm, 22 * kOhm, 68 * kOhm, 470 * pF, 22 * nF, 22 * nF, 4.8, 2,
      { { { lowShelf, 12, 18.997, 1.0, 3.65 }, { bell, 12, 547.59, 0.865, 7.93 } } } },
    { 13, 250 * kOhm, 250 * kOhm, 10 * kOhm, 100 * kOhm, 270 * pF, 100 * nF, 40 * nF, 5.6, 2,
      { { { lowShelf, 12, 31.948, 1.0, 6.08 }, { bell, 12, 333.92, 0.405, 14.14 } } } },
    { 14, 220 * kOhm, 1 * MOhm, 22 * kOhm, 33 * kOhm, 470 * pF, 22 * nF, 22 * nF, 4.1, 3,
      { { { lowShelf, 12, 19.838, 1.0, 4.29 }, { bell, 36, 72.555, 0.884, -1.87 }, { bell, 24, 776.9, 0.776, 4.56 } } } },
    { 15, 250 * kOhm, 1 * MOhm, 25 * kOhm, 56 * kOhm, 500 * pF, 22 * nF, 22 * nF, 4.5, 3,
      { { { lowShelf, 12, 18.997, 1.0, 3.73 }, { bell, 36, 63.072, 1.487, -1.15 }, { bell, 24, 540.08, 0.682, 5.47 } } } },
    { 16, 250 * kOhm, 1 * MOhm, 25 * kOhm, 33 * kOhm, 270 * pF, 22 * nF, 22 * nF, 4.0, 3,
      { { { lowShelf, 12, 18.59, 1.0, 4.0 }, { bell, 24, 74.265, 0.884, -2.11 }, { bell, 24, 904.42, 0.653, 4.62 } } } },
    { 17, 250 * kOhm, 250 * kOhm, 25 * kOhm, 56 * kOhm, 250 * pF, 47 * nF, 47 * nF, 4.6, 3,
      { { { bell, 36, 50.337, 0.625, -2.89 }, { bell, 36, 538.27, 1.051, 2.5 }, { lowShelf, 12, 2431.6, 1.0, 5.47 } } } },
    { 18, 250 * kOhm, 250 * kOhm, 25 * kOhm, 100 * kOhm, 250 * pF, 100 * nF, 47 * nF, 5.5, 3,
      { { { bell, 24, 11.275, 0.884, 5.01 }, { bell, 12, 293.48, 0.287, 10.49 }, { bell, 24, 6911.6, 0.313, -0.57 } } } },
    { 19, 250 * kOhm, 1 * MOhm, 25 * kOhm, 33 * kOhm, 500 * pF, 22 * nF, 22 * nF, 3.9, 3,
      { { { lowShelf, 12, 19.838, 1.0, 4.08 }, { bell, 36, 78.521, 0.884, -1.67 }, { bell, 24, 679.47, 0.811, 3.99 } } } },
    { 20, 250 * kOhm, 250 * kOhm, 20 * kOhm, 68 * kOhm, 270 * pF, 22 * nF, 22 * nF, 5.0, 3,
      { { { bell, 12, 19.949, 0.025, 7.04 }, { bell, 24, 110.63, 0.811, -3.43 }, { bell, 24, 998.53, 0.884, 3.11 } } } },
    { 21, 250 * kOhm, 250 * kOhm, 4.8 * kOhm, 100 * kOhm, 250 * pF, 100 * nF, 47 * nF, 6.5, 3,
      { { { lowShelf, 12, 37.179, 1.0, 6.44 }, { bell, 12, 357.45, 0.503, 17.75 }, { bell, 48, 4519.7, 0.263, -0.78 } } } },
    { 22, 250 * kOhm, 250 * kOhm, 10 * kOhm, 41 * kOhm, 240 * pF, 33 * nF, 82 * nF, 5.35, 3,
      { { { bell, 24, 61.848, 0.599, -4.81 }, { bell, 36, 502.46, 1.621, 1.73 }, { lowShelf, 12, 1875.0, 1.0, 9.07 } } } },
    { 23, 250 * kOhm, 1 * MOhm, 25 * kOhm, 47 * kOhm, 470 * pF, 20 * nF, 20 * nF, 4.3, 3,
      { { { lowShelf, 12, 20.272, 1.0, 4.56 }, { bell, 36, 70.695, 1.051, -1.47 }, { bell, 24, 653.39, 0.712, 4.59 } } } },
    { 24, 500 * kOhm, 1 * MOhm, 10 * kOhm, 47 * kOhm, 470 * pF, 22 * nF, 22 * nF, 5.2, 3,
      { { { lowShelf, 24, 18.997, 1.0, 3.57 }, { bell, 48, 66.836, 0.743, -1.27 }, { bell, 24, 506.906, 0.985, 4.65 } } } },
    { 25, 250 * kOhm, 250 * kOhm, 10 * kOhm, 100 * kOhm, 120 * pF, 100 * nF, 47 * nF, 6.95, 3,
      { { { lowShelf, 12, 33.36, 1.0, 6.33 }, { bell, 12, 527.23, 0.405, 16.72 }, { highShelf, 12, 5303.3, 1.0, -1.16 } } } },
} };
} // namespace

// The result points into static storage: it stays valid for the whole run, must not be freed, and
// can be read from several threads at once because the table never changes.
const ToneStackType* findToneStackType (int type) noexcept
{
    // Both ends are inclusive, so 1 and 25 pass while 0 and 26 give nullptr. The test has to come
    // before the subtraction below, since a negative index cast to size_t would become a huge one.
    if (type < toneStackFirstType || type > toneStackLastType)
        return nullptr;

    // Type 23 becomes index 22, the row that starts with 23. The row's own type field plays no
    // part in the search, so a new type needs its row at the matching position, and the array size
    // and toneStackLastType raised together.
    return &types[(std::size_t) (type - toneStackFirstType)];
}
