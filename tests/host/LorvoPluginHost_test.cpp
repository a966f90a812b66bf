/*
 * Tests the bookkeeping of plugin descriptors: a registry that keeps each pointer once, and a host
 * that also links a descriptor to its parameter descriptions. In the host a descriptor is
 * announced, gets its parameters, is listed, and is withdrawn together with them.
 */
#include <gtest/gtest.h>

#include "lorvo/LorvoParameterListDesc.h"
#include "lorvo/LorvoPluginHost.h"

using namespace LUtils;
using namespace vez::plugin;

// The host layer only keeps descriptor pointers; stand-ins are enough here.
static PluginDesc* fakeDesc(int i) {
    // Gives distinct non-null addresses, 0x1010 for 1 and 0x1020 for 2. They point to no object
    // and must never be dereferenced.
    return reinterpret_cast<PluginDesc*>(0x1000 + 16 * i);
}
static LorvoPluginDesc* fakeLorvoDesc(int i) {
    return reinterpret_cast<LorvoPluginDesc*>(0x1000 + 16 * i);
}

TEST(LorvoPluginRegistry, KeepsEachDescriptorOnce) {
    LorvoPluginRegistry reg;
    EXPECT_EQ(reg.addPluginDesc(nullptr), 0);
    EXPECT_EQ(reg.addPluginDesc(fakeDesc(1)), 1);
    EXPECT_EQ(reg.addPluginDesc(fakeDesc(1)), 0);
    EXPECT_EQ(reg.addPluginDesc(fakeDesc(2)), 1);
    ASSERT_EQ(reg.numPluginDescs(), 2);
    EXPECT_EQ(reg.pluginDesc(1), fakeDesc(2));
    EXPECT_EQ(reg.pluginDesc(2), nullptr);
}

TEST(LorvoPluginHost, AnnounceRegisterListWithdraw) {
    LorvoPluginHost host;
    LorvoParameterListDesc params;
    params.addParamInt("a", 1, -1, nullptr, nullptr);

    EXPECT_EQ(host.announcePluginDesc(nullptr), 0);
    EXPECT_EQ(host.announcePluginDesc(fakeLorvoDesc(1)), 1);
    EXPECT_EQ(host.announcePluginDesc(fakeLorvoDesc(1)), 0);
    // An announced descriptor has no parameters until registerParameters links them.
    EXPECT_EQ(host.parametersOf(fakeLorvoDesc(1)), nullptr);
    EXPECT_EQ(params.registerParameters(&host, fakeLorvoDesc(1)), 1);
    EXPECT_EQ(params.registerParameters(nullptr, fakeLorvoDesc(1)), 0);
    ASSERT_EQ(host.numPluginDescs(), 1);
    EXPECT_EQ(host.pluginDesc(0), fakeLorvoDesc(1));
    // The host returns the address of params itself, not of a copy.
    EXPECT_EQ(host.parametersOf(fakeLorvoDesc(1)), &params);

    EXPECT_EQ(host.withdrawPluginDesc(fakeLorvoDesc(2)), 0);
    EXPECT_EQ(host.withdrawPluginDesc(fakeLorvoDesc(1)), 1);
    EXPECT_EQ(host.numPluginDescs(), 0);
    // Withdrawing drops the parameter link along with the list entry.
    EXPECT_EQ(host.parametersOf(fakeLorvoDesc(1)), nullptr);
}
