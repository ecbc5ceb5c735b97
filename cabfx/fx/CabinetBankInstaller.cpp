/*
 * Loads a bank of cabinet impulse responses into the filter, either from bytes the caller supplies
 * or from an embedded resource. Both ways end in the same decode step, and a failure is written to
 * standard error and returned as false before the filter is touched.
 */
#include "cabfx/fx/CabinetBankInstaller.h"

#include "app/services/EmbeddedResources.h"
#include "cabfx/conv/CabIrBank.h"
#include "cabfx/conv/IrCabFilter.h"

#include <iostream>

namespace
{
constexpr int cabinetBankResource = 3;
}

bool installCabinetBank (ircab::IrCabFilter& filter, const void* bankBytes, std::size_t numBytes)
{
    auto decoded = CabIrBank::decode (bankBytes, numBytes);

    if (decoded.bank == nullptr)
    {
        std::cerr << "Cabinet bank could not be decoded (" << decoded.error
                  << "); the cabinet stays without impulse responses" << std::endl;
        return false;
    }

    // The move gives the bank away, so decoded.bank is not to be used afterwards.
    filter.setBank (std::move (decoded.bank));
    return true;
}

bool installEmbeddedCabinetBank (ircab::IrCabFilter& filter)
{
    juce::MemoryBlock block;

    if (! loadEmbeddedResource (cabinetBankResource, block))
    {
        std::cerr << "Cabinet bank: embedded resource " << cabinetBankResource
                  << " is missing or damaged; the cabinet stays without impulse responses" << std::endl;
        return false;
    }

    return installCabinetBank (filter, block.getData(), block.getSize());
}
