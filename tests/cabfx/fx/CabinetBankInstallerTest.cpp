/*
 * Loads a cabinet bank into a filter in two ways: the embedded bank must succeed and leave
 * micGroups non-empty, while 64 bytes of 0xAB must return false, write a message to stderr and
 * leave the filter's bank pointer null.
 */
#include "cabfx/conv/IrCabFilter.h"
#include "cabfx/fx/CabinetBankInstaller.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST (CabinetBankInstaller, EmbeddedBankReachesTheFilter)
{
    auto filter = std::make_unique<ircab::IrCabFilter>();
    EXPECT_TRUE (installEmbeddedCabinetBank (*filter));
    ASSERT_NE (filter->getBank(), nullptr);
    EXPECT_FALSE (filter->getBank()->micGroups.empty());
}

TEST (CabinetBankInstaller, DamagedBankIsReportedAndLeavesTheFilterWithoutOne)
{
    auto filter = std::make_unique<ircab::IrCabFilter>();
    const std::vector<unsigned char> garbage (64, 0xAB);

    testing::internal::CaptureStderr();
    EXPECT_FALSE (installCabinetBank (*filter, garbage.data(), garbage.size()));
    const auto message = testing::internal::GetCapturedStderr();

    EXPECT_EQ (filter->getBank(), nullptr);
    EXPECT_NE (message.find ("Cabinet bank could not be decoded"), std::string::npos) << message;
}
