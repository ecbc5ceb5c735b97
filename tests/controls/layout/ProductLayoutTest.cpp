// The layout table as data: complete, exact to the last digit, and grouped as the editor builds it.
#include "controls/layout/ProductLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace
{
using cmn::layout::Kind;
using cmn::layout::Row;

// The id alone is not a key: the table has 61 rows for 50 ids, so the kind must match as well, and
// the first match wins. A missing row throws, which GoogleTest reports as a failure of the calling
// test. The result refers into the table, which therefore has to outlive this call.
const Row& rowOf (const char* id, Kind kind)
{
    for (const auto& row : cmn::layout::productLayout())
        if (std::strcmp (row.paramId, id) == 0 && row.kind == kind)
            return row;
    throw std::runtime_error (std::string ("no row ") + id);
}

/** The panel's pixel bounds of a fraction set: left and top floored, right and bottom ceiled. */
struct Pixels { int left, top, right, bottom; };

// The right and bottom edges are the ceiling of position plus size taken as one sum; rounding
// position and size apart could put an edge a pixel off.
Pixels pixelsOf (const cmn::layout::Fractions& f, double w, double h)
{
    return { static_cast<int> (std::floor (f.x * w)), static_cast<int> (std::floor (f.y * h)),
             static_cast<int> (std::ceil (f.x * w + f.w * w)), static_cast<int> (std::ceil (f.y * h + f.h * h)) };
}
} // namespace

TEST (ProductLayout, FractionsAreKeptToTheLastDigit)
{
    // Values whose last digit decides a pixel, or that break the six-figure pattern.
    EXPECT_EQ (rowOf ("amp_gain", Kind::knob).fullRack.x, 0.320833);
    EXPECT_EQ (rowOf ("cab_phase1", Kind::toggleSwitch).fullRack.x, 0.14166);
    EXPECT_EQ (rowOf ("cab_makeup", Kind::knob).fullRack.x, 0.5562);
    EXPECT_EQ (rowOf ("cab_makeup", Kind::knob).fullRack.y, 0.4371643);
    EXPECT_EQ (rowOf ("cab_makeup", Kind::knob).unitPage.x, 0.5624);

    // 0.320833 * 960 is 307.99968, which floors to 307; 0.320834 would give 308.00064 and move the
    // left edge by a pixel.
    const auto gain = pixelsOf (rowOf ("amp_gain", Kind::knob).fullRack, 960.0, 931.0);
    EXPECT_EQ (gain.left, 307);
    EXPECT_EQ (gain.right, 370);
}

TEST (ProductLayout, EveryControlHasItsPicturesFrameAndPlaceOnBothPages)
{
    const auto& rows = cmn::layout::productLayout();
    ASSERT_EQ (rows.size(), 61u);
    std::set<std::string> ids;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.paramId);
        ids.insert (row.paramId);
        ASSERT_GE (row.numResources, 1);
        ASSERT_LE (row.numResources, 3);
        EXPECT_GT (row.frameWidth, 0);
        EXPECT_GT (row.frameHeight, 0);
        for (const auto* f : { &row.fullRack, &row.unitPage })
        {
            EXPECT_GE (f->x, 0.0);
            EXPECT_GE (f->y, 0.0);
            // There is no tolerance, so rounded fractions whose sum lands just above 1 fail here.
            EXPECT_LE (f->x + f->w, 1.0);
            EXPECT_LE (f->y + f->h, 1.0);
        }
        if (row.kind == Kind::knob)
        {
            EXPECT_STRNE (row.tooltip, "");
        }
    }
    // The set folds repeated ids: 61 rows less 11 repeats leave 50.
    EXPECT_EQ (ids.size(), 50u);
    EXPECT_STREQ (rowOf ("ngate_sens", Kind::knob).tooltip, "NoiseGate Sensitivity");
    EXPECT_STREQ (rowOf ("cab_mic1", Kind::choice).tooltip, "Left Mic Type");
}

// Two prefixes share a unit: both reverb_ and ngate_ ids belong to effects.
TEST (ProductLayout, UnitsFollowTheIdPrefixes)
{
    EXPECT_EQ (cmn::layout::unitOf ("amp_gain"), cmn::layout::Unit::amp);
    EXPECT_EQ (cmn::layout::unitOf ("cab_makeup"), cmn::layout::Unit::cab);
    EXPECT_EQ (cmn::layout::unitOf ("reverb_hall"), cmn::layout::Unit::effects);
    EXPECT_EQ (cmn::layout::unitOf ("ngate_on"), cmn::layout::Unit::effects);
}
