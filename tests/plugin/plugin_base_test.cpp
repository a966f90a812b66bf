// The plug-in base classes: interface lists, lookup by identifier, the three parts of a
// texture, parameter access with and without a descriptor, descriptor registration.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <lorvo/LorvoParameterListDesc.h>
#include <lorvo/LorvoPluginHost.h>
#include <lorvo/LorvoPluginParameter.h>
#include <lorvo/LorvoShading.h>
#include <plugin/LorvoPluginDesc.h>
#include <plugin/LorvoTexture.h>
#include <plugin/PluginLibDesc.h>

using namespace vez::plugin;

using LUtils::kPluginInterfaceId;
using LUtils::kTextureInterfaceId;

namespace {

class TestTexture : public LorvoTexture {
public:
    explicit TestTexture(LorvoPluginDesc* d = nullptr) : LorvoTexture(d) {}
    LUtils::Color4 evaluateColor(const LUtils::ShadingContext&) override { return {}; }
    void getColorRange(LUtils::Color4& lo, LUtils::Color4& hi) override { lo = hi = {}; }
    void releaseInterface(PluginInterface* i) override { released.push_back(i); }
    std::vector<PluginInterface*> released;
};

// An interface that records its release in a shared log.
class LoggedInterface : public PluginInterface {
public:
    LoggedInterface(uint64_t id, std::vector<std::string>* log, std::string name)
        : id_(id), log_(log), name_(std::move(name)) {}
    uint64_t getInterfaceID() const override { return id_; }
    PluginBase* getPlugin() override { return nullptr; }
    void release() override { log_->push_back(name_); }

private:
    uint64_t id_;
    std::vector<std::string>* log_;
    std::string name_;
};

class TestDesc : public LorvoPluginDesc {
public:
    explicit TestDesc(LUtils::LorvoParameterListDesc* p) : LorvoPluginDesc(p) {}
    uint64_t getPluginId() override { return 1; }
    PluginBase* newPlugin(void*) override { return nullptr; }
    void deletePlugin(PluginBase*) override {}
    int32_t supportsInterface(uint64_t) override { return 0; }
    const char* getName() override { return "test"; }
};

// Records the host calls in order.
class RecordingHost : public LUtils::LorvoPluginHost {
public:
    int32_t announcePluginDesc(LorvoPluginDesc* d) override {
        calls.push_back("announce");
        return LorvoPluginHost::announcePluginDesc(d);
    }
    int32_t withdrawPluginDesc(LorvoPluginDesc* d) override {
        calls.push_back("withdraw");
        return LorvoPluginHost::withdrawPluginDesc(d);
    }
    int32_t addParameterDesc(LorvoPluginDesc* d, const LUtils::LorvoParameterListDesc* p) override {
        calls.push_back("parameters");
        return LorvoPluginHost::addParameterDesc(d, p);
    }
    std::vector<std::string> calls;
};

// The slot of a virtual operation, counted as the host counts them (the destructor is slot 1).
// A pointer to a virtual member holds 1 + the operation's byte offset in the virtual table
// (the Itanium C++ ABI of GCC and Clang); the destructor fills the table's first two
// entries, so from slot 2 on the entry index is the slot. -1 for a non-virtual operation.
template <class Member>
std::ptrdiff_t slotOf(Member member) {
    static_assert(sizeof(Member) == 2 * sizeof(void*), "a pointer to member and an adjustment");
    std::uintptr_t rep[2];
    std::memcpy(rep, &member, sizeof rep);
    if ((rep[0] & 1) == 0) return -1;
    return static_cast<std::ptrdiff_t>((rep[0] - 1) / sizeof(void*));
}

}  // namespace

// The host calls every operation of these classes by its slot: a few of them pinned.
TEST(Slots, WhereTheHostCallsThem) {
    const struct {
        const char* what;
        std::ptrdiff_t slot, expected;
    } rows[] = {
        {"PluginBase::getInterface", slotOf(&PluginBase::getInterface), 2},
        {"PluginBase::removeInterface", slotOf(&PluginBase::removeInterface), 5},
        {"Plugin::setText", slotOf(&Plugin::setText), 7},
        {"PluginInterface::release", slotOf(&PluginInterface::release), 5},
        {"LorvoPluginInterface::renderBegin", slotOf(&LorvoPluginInterface::renderBegin), 6},
        {"LorvoPluginInterface::frameBegin", slotOf(&LorvoPluginInterface::frameBegin), 8},
        {"LorvoPluginInterface::getParameter", slotOf(&LorvoPluginInterface::getParameter), 11},
        {"TextureInterface::evaluateColor", slotOf(&TextureInterface::evaluateColor), 6},
        {"TextureInterface::evaluateVector", slotOf(&TextureInterface::evaluateVector), 8},
        {"PluginDesc::newPlugin", slotOf(&PluginDesc::newPlugin), 7},
        {"PluginDesc::reserved", slotOf(&PluginDesc::reserved), 13},
        {"PluginLibDesc::registerPlugins", slotOf(&PluginLibDesc::registerPlugins), 8},
        {"LorvoPluginParameter::readIntList", slotOf(&LUtils::LorvoPluginParameter::readIntList),
         21},
        {"LorvoPluginParameter::readVectorList",
         slotOf(&LUtils::LorvoPluginParameter::readVectorList), 23},
        {"LorvoObject::getInterface", slotOf(&LUtils::LorvoObject::getInterface), 2},
        {"ObjectSpaceInterface::toObjectSpace",
         slotOf(&LUtils::ObjectSpaceInterface::toObjectSpace), 8},
    };
    for (const auto& row : rows) EXPECT_EQ(row.expected, row.slot) << row.what;
}

TEST(LorvoTexture, FixedInterfacesAndParts) {
    TestTexture t;
    PluginInterface* tex = t.getInterface(kTextureInterfaceId);
    PluginInterface* plug = t.getInterface(kPluginInterfaceId);
    EXPECT_EQ(tex, static_cast<TextureInterface*>(&t));
    EXPECT_EQ(plug, static_cast<LorvoPluginInterface*>(&t));
    EXPECT_EQ(tex->getInterfaceID(), kTextureInterfaceId);
    EXPECT_EQ(plug->getInterfaceID(), kPluginInterfaceId);
    EXPECT_STREQ(tex->getInterfaceName(), "EXT_TEXTURE");
    EXPECT_STREQ(plug->getInterfaceName(), "EXT_LORVO_PLUGIN");
    PluginBase* self = static_cast<Plugin*>(&t);
    EXPECT_EQ(tex->getPlugin(), self);
    EXPECT_EQ(plug->getPlugin(), self);
    for (uint64_t id :
         {uint64_t{0}, kTextureInterfaceId - 1, kTextureInterfaceId + 1, kPluginInterfaceId - 1,
          kPluginInterfaceId + 1, kTextureInterfaceId | (uint64_t{1} << 40)}) {
        EXPECT_EQ(t.getInterface(id), nullptr) << std::hex << id;
    }
    // release goes to the owner's releaseInterface.
    tex->release();
    plug->release();
    ASSERT_EQ(t.released.size(), 2u);
    EXPECT_EQ(t.released[0], tex);
    EXPECT_EQ(t.released[1], plug);
    // The default texture vector is zero.
    LUtils::Vector3 v = static_cast<TextureInterface*>(&t)->evaluateVector({});
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
}

TEST(LorvoTexture, EachPartDestroysTheWholeObject) {
    // Run under ASan: each delete frees the full object and its parameter list.
    LUtils::LorvoParameterListDesc params;
    params.addParamInt("a", 1, -1, nullptr, nullptr);
    TestDesc desc(&params);
    delete static_cast<PluginBase*>(static_cast<Plugin*>(new TestTexture(&desc)));
    delete static_cast<PluginInterface*>(
        static_cast<LorvoPluginInterface*>(new TestTexture(&desc)));
    delete static_cast<PluginInterface*>(static_cast<TextureInterface*>(new TestTexture(&desc)));
}

TEST(PluginBase, AddedInterfacesAreFoundUntilRemovedAndNotReleasedThen) {
    std::vector<std::string> log;
    LoggedInterface a(0x1234, &log, "a");
    LoggedInterface fixed(kTextureInterfaceId, &log, "fixed");
    {
        TestTexture t;
        EXPECT_EQ(t.addInterface(&a, 1), 1);
        EXPECT_EQ(t.getInterface(0x1234), &a);
        // An interface listed under a fixed identifier is shadowed by the fixed answer.
        EXPECT_EQ(t.addInterface(&fixed, 0), 1);
        EXPECT_EQ(t.getInterface(kTextureInterfaceId), static_cast<TextureInterface*>(&t));
        EXPECT_EQ(t.removeInterface(&a), 1);
        EXPECT_EQ(t.getInterface(0x1234), nullptr);
        EXPECT_EQ(t.removeInterface(&a), 0);
        EXPECT_EQ(t.addInterface(nullptr, 1), 1);  // a null entry is skipped by lookups
        EXPECT_EQ(t.getInterface(0), nullptr);
    }
    EXPECT_TRUE(log.empty());  // removed and unowned ones are not released
}

TEST(PluginBase, OwnedInterfacesReleasedInOrderAdded) {
    std::vector<std::string> log;
    LoggedInterface first(1, &log, "first"), second(2, &log, "second"), kept(3, &log, "kept"),
        third(1, &log, "third");
    {
        PluginBase b;
        b.addInterface(&first, 1);
        b.addInterface(&kept, 0);
        b.addInterface(&second, 1);
        b.addInterface(&third, 1);
        // The head is searched first: the latest added interface with the id wins.
        EXPECT_EQ(b.getInterface(1), &third);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(PluginBase, LongListIsDestroyedWithoutDeepRecursion) {
    std::vector<std::string> log;
    LoggedInterface i(7, &log, "i");
    auto* b = new PluginBase;
    for (int n = 0; n < 300000; ++n) b->addInterface(&i, n == 0 ? 1 : 0);
    delete b;
    EXPECT_EQ(log.size(), 1u);
}

TEST(Plugin, SetTextKeepsOnlyTheLatestCopy) {
    TestTexture t;
    EXPECT_EQ(t.text(), nullptr);
    char buf[] = "first text";
    t.setText(buf);
    EXPECT_NE(t.text(), buf);
    EXPECT_STREQ(t.text(), "first text");
    t.setText("2nd");
    EXPECT_STREQ(t.text(), "2nd");
    EXPECT_EQ(t.text()[3], '\0');
    // The current copy given back: copied before it is freed (ASan: no use after free).
    t.setText(t.text());
    EXPECT_STREQ(t.text(), "2nd");
    t.setText(t.text() + 1);
    EXPECT_STREQ(t.text(), "nd");
    t.setText("");
    EXPECT_STREQ(t.text(), "");
    t.setText(nullptr);
    EXPECT_EQ(t.text(), nullptr);
}

TEST(LorvoPluginInterface, NoDescriptorMeansNoParameterList) {
    TestTexture t;
    EXPECT_EQ(t.parameters(), nullptr);
    EXPECT_EQ(t.getPluginDesc(), nullptr);
    LUtils::LorvoParameter p("a", LUtils::kLorvoParamInt, -1);
    p.setInt(3);
    for (const char* name : {"a", "ptex_file", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(t.getParameter(name), nullptr);
    EXPECT_EQ(t.setParameter(&p), 0);
    LUtils::LorvoRenderer r;
    t.renderBegin(&r);
    t.frameBegin(&r);
    t.frameEnd();
    t.renderEnd();

    // A descriptor without a parameter description gives no list either.
    TestDesc noParams(nullptr);
    TestTexture u(&noParams);
    EXPECT_EQ(u.parameters(), nullptr);
    EXPECT_EQ(u.getPluginDesc(), &noParams);
}

TEST(LorvoPluginInterface, ParametersThroughTheDescriptor) {
    LUtils::LorvoParameterListDesc params;
    params.addParamInt("a", 5, -1, nullptr, nullptr);
    TestDesc desc(&params);
    TestTexture t(&desc);
    ASSERT_NE(t.parameters(), nullptr);
    int32_t field = 0;
    t.parameters()->setParamCache("a", &field);
    EXPECT_EQ(field, 5);
    LUtils::LorvoParameter p("a", LUtils::kLorvoParamInt, -1);
    p.setInt(8, 0.0);
    p.setInt(9, 2.0);
    EXPECT_EQ(t.setParameter(&p), 1);
    ASSERT_NE(t.getParameter("a"), nullptr);
    EXPECT_EQ(t.getParameter("b"), nullptr);
    // The host's frame begin writes the value at the frame's time.
    LUtils::LorvoRenderer r;
    r.frameState.time = 2.5;
    t.frameBegin(&r);
    EXPECT_EQ(field, 9);
}

TEST(LorvoPluginDesc, RegistrationOrderAndNullHost) {
    LUtils::LorvoParameterListDesc params;
    params.addParamInt("a", 1, -1, nullptr, nullptr);
    TestDesc desc(&params);
    desc.registerPlugin(nullptr);
    desc.unregisterPlugin(nullptr);

    RecordingHost host;
    desc.registerPlugin(&host);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"announce", "parameters"}));
    EXPECT_EQ(host.parametersOf(&desc), &params);
    desc.unregisterPlugin(&host);
    EXPECT_EQ(host.calls.back(), "withdraw");
    EXPECT_EQ(host.numPluginDescs(), 0);

    TestDesc bare(nullptr);
    RecordingHost host2;
    bare.registerPlugin(&host2);
    EXPECT_EQ(host2.calls, (std::vector<std::string>{"announce"}));
    EXPECT_EQ(bare.reserved(), nullptr);
    EXPECT_EQ(bare.getInterface(kPluginInterfaceId), nullptr);
}
