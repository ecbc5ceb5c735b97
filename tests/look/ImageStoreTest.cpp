#include "app/services/EmbeddedResources.h"
#include "look/ImageStore.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock staleBlock()
{
    juce::MemoryBlock block (16);
    block.fillWith (0xAA);
    return block;
}
} // namespace

TEST (ImageStore, IdsThatNameNothingGiveFalseAndLeaveTheBlockAlone)
{
    for (int id : { 0, -1, 55, 64007, 64034, 64037, 64040, 64045, 70000 })
    {
        SCOPED_TRACE (id);
        juce::MemoryBlock empty;
        EXPECT_FALSE (cmn::loadResourceBytes (id, empty));
        EXPECT_EQ (empty.getSize(), 0u);

        auto block = staleBlock();
        EXPECT_FALSE (cmn::loadResourceBytes (id, block));
        EXPECT_EQ (block, staleBlock());
        EXPECT_EQ (cmn::findFrameworkImage (id), nullptr);
    }
}

TEST (ImageStore, ProductResourcesComeThroughTheSameCall)
{
    juce::MemoryBlock viaStore, direct;
    ASSERT_TRUE (cmn::loadResourceBytes (1, viaStore)); // a compressed amp pack
    ASSERT_TRUE (loadEmbeddedResource (1, direct));
    EXPECT_EQ (viaStore, direct);
    EXPECT_EQ (viaStore.getSize(), embeddedResourceSizes[0]);

    ASSERT_TRUE (cmn::loadResourceBytes (14, viaStore));
    EXPECT_TRUE (viaStore.toString().contains ("%(PRODUCT)%"));

    for (int id = 1; id <= numEmbeddedResources; ++id)
    {
        if (getEmbeddedResource (id) != nullptr)
            continue;
        auto block = staleBlock();
        EXPECT_FALSE (cmn::loadResourceBytes (id, block)) << id << ": an empty slot reads as missing";
        EXPECT_EQ (block.getSize(), 0u) << id;
    }
}
