// The plug-in base classes: interface lists, lookup by identifier, the three parts of a
// texture, parameter access with and without a descriptor, descriptor registration.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// Notes where its own destructor ran and what block its deletion gave back.
class WholeTexture final : public TestTexture {
public:
    using TestTexture::TestTexture;
    ~WholeTexture() override { destroyedAt = reinterpret_cast<std::uintptr_t>(this); }
    static void operator delete(void* block, std::size_t size) {
        freedAt = reinterpret_cast<std::uintptr_t>(block);
        freedSize = size;
        ::operator delete(block);
    }
    static inline std::uintptr_t destroyedAt = 0, freedAt = 0;
    static inline std::size_t freedSize = 0;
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

// Enough for any call the plug-in base classes make, not for one frame per list node.
const size_t kSmallStack = 64 * 1024;

// Runs body on a thread of its own with a stack of kSmallStack bytes (or the system's least).
template <class Body>
void runOnSmallStack(Body body) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    const size_t least = size_t(sysconf(_SC_THREAD_STACK_MIN));
    ASSERT_EQ(pthread_attr_setstacksize(&attr, std::max(kSmallStack, least)), 0);
    pthread_t thread;
    const auto run = [](void* b) -> void* {
        (*static_cast<Body*>(b))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// The child's part: exits 0 when the list went and released its one owned interface once.
[[noreturn]] void deleteLongListOnSmallStack() {
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // an overflow is the fault looked for: no core file
    std::vector<std::string> log;
    LoggedInterface i(7, &log, "i");
    auto* b = new PluginBase;
    for (int n = 0; n < 300000; ++n) b->addInterface(&i, n == 0 ? 1 : 0);
    runOnSmallStack([b] { delete b; });
    std::exit(log.size() == 1 ? 0 : 2);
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

// Deleted through any of its three parts, a texture runs its own destructor (and so every
// part's: the parameter list and the text go with them) and frees its whole block.
TEST(LorvoTexture, EachPartDestroysTheWholeObject) {
    LUtils::LorvoParameterListDesc params;
    params.addParamInt("a", 1, -1, nullptr, nullptr);
    TestDesc desc(&params);
    const struct {
        const char* part;
        void (*destroy)(WholeTexture*);
    } parts[] = {
        {"plug-in part",
         [](WholeTexture* t) { delete static_cast<PluginBase*>(static_cast<Plugin*>(t)); }},
        {"plug-in interface part",
         [](WholeTexture* t) {
             delete static_cast<PluginInterface*>(static_cast<LorvoPluginInterface*>(t));
         }},
        {"texture part",
         [](WholeTexture* t) {
             delete static_cast<PluginInterface*>(static_cast<TextureInterface*>(t));
         }},
    };
    for (const auto& p : parts) {
        auto* t = new WholeTexture(&desc);
        t->setText("text");
        ASSERT_NE(t->parameters(), nullptr);
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(t);
        WholeTexture::destroyedAt = WholeTexture::freedAt = 0;
        WholeTexture::freedSize = 0;
        p.destroy(t);
        EXPECT_EQ(WholeTexture::destroyedAt, address) << p.part << ": the texture's destructor";
        EXPECT_EQ(WholeTexture::freedAt, address) << p.part << ": the block freed";
        EXPECT_EQ(WholeTexture::freedSize, sizeof(WholeTexture)) << p.part << ": the size freed";
    }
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

// A destructor that recursed once per node would need megabytes of stack for 300 000 nodes in
// any build, far more than the thread it runs on here has; in a child process, so that the
// overflow fails the expectation rather than ending the test program.
TEST(PluginBase, LongListIsDestroyedWithoutDeepRecursion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(deleteLongListOnSmallStack(), ::testing::ExitedWithCode(0), "")
        << "deleting a list of 300 000 nodes overflowed a " << kSmallStack / 1024
        << " KiB stack (signal), or did not release its one owned interface once (status 2)";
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
