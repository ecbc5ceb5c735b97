#pragma once

#include "tools/art/ArtKit.h"

#include <vector>

/** The page pictures of the product editor: each unit's faceplate with its screws, frame, name,
    knob wells, scales and labels, printed where the product layout puts the controls. */
namespace art
{
enum class AmpGlow
{
    none,
    amber,   // normal channel lit
    red      // red channel lit
};

/** The seven pictures in slot order 47 (Amp), 48, 49 (Amp lit amber, red), 50 (Cab),
    51 (Stomps), 52 (Full rack), 53, 54 (Full rack lit amber, red). The lit pictures differ
    from their unlit page only inside the amp's lamp spots of the layout. */
std::vector<RgbaPixels> drawFaceplates (const Faces& faces);
} // namespace art
