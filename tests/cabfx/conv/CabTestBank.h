/*
 * Builds small banks whose contents can be recomputed in a test. makeSpec fills a grid of rows and
 * items per microphone with responses from cellIr, and makeBank encodes that description and
 * decodes it again. A test can therefore call cellIr with the same cell and length to get the
 * expected samples.
 */
#pragma once

#include "cabfx/conv/CabIrBank.h"
#include "tools/cabbank/VncbWriter.h"

#include <cmath>

namespace cabtest
{
/** A distinct short response per grid cell: a decaying tone whose pitch depends on the cell, so
    that every blend is recognisable sample by sample. */
inline std::vector<float> cellIr (int micId, int row, int item, int length)
{
    std::vector<float> ir (static_cast<std::size_t> (length));

    for (int k = 0; k < length; ++k)
        ir[static_cast<std::size_t> (k)] = std::exp (-k / 20.0f) * std::cos (0.1f * (1 + row) * k + 0.3f * item + 0.2f * micId) * (0.5f + 0.1f * item);

    return ir;
}

inline cabbank::BankSpec makeSpec (const std::vector<int>& micIds, int rows, int items, double levelOffsetDb = 0.0)
{
    cabbank::BankSpec bankLayout;
    bankLayout.bankId = "TEST";
    bankLayout.levelOffsetDb = levelOffsetDb;

    for (const auto id : micIds)
    {
        cabbank::GroupSpec g;
        g.micId = id;

        for (int r = 0; r < rows; ++r)
        {
            cabbank::RowSpec row;
            // Ids spread over 0 to 100 in whole numbers: four rows give 0, 33, 66 and 100. A
            // single row gets 0, which avoids dividing by zero.
            row.id = rows > 1 ? r * 100 / (rows - 1) : 0;

            for (int i = 0; i < items; ++i)
            {
                cabbank::ItemSpec item;
                item.id = items > 1 ? i * 100 / (items - 1) : 0;
                item.samples = cellIr (id, r, i, 40 + 3 * r + 5 * i);
                item.name = "cell " + std::to_string (r) + " " + std::to_string (i);
                // Alternates like a chessboard, so a grid larger than one cell exercises both
                // storage forms.
                item.compress = (r + i) % 2 == 0;
                row.items.push_back (std::move (item));
            }

            g.rows.push_back (std::move (row));
        }

        bankLayout.groups.push_back (std::move (g));
    }

    bankLayout.longestIr = 40 + 3 * (rows - 1) + 5 * (items - 1);
    return bankLayout;
}

// Returns null if decoding fails; the error text is dropped.
inline std::unique_ptr<CabIrBank> makeBank (const std::vector<int>& micIds, int rows, int items, double levelOffsetDb = 0.0)
{
    const auto bytes = cabbank::writeBank (makeSpec (micIds, rows, items, levelOffsetDb));
    return CabIrBank::decode (bytes.data(), bytes.size()).bank;
}
} // namespace cabtest
