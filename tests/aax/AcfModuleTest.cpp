// Loads the built Vantrel3.aaxplugin as a host would (dlopen + dlsym) and calls its seven entry
// points: on this platform the module keeps its start-up state and reports a version, and
// every call that would describe or create the plug-in answers "not supported here".
#include "platform/iplug/aax/AcfEntry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vantrel::aax;

#ifndef VANTREL_AAX_MODULE_PATH
#error "VANTREL_AAX_MODULE_PATH must name the built module"
#endif

namespace
{
using RegisterPluginFn = AcfResult (*)(AcfHost*, AcfPluginDefinition**);
using RegisterComponentFn = AcfResult (*)(AcfHost*, uint32_t, AcfComponentDefinition**);
using GetClassFactoryFn = AcfResult (*)(AcfHost*, const AcfUid*, const AcfUid*, void**);
using HostCallFn = AcfResult (*)(AcfHost*);
using GetSdkVersionFn = AcfResult (*)(uint64_t*);

// The module, opened once per test and closed after it.
class AcfModule : public testing::Test
{
protected:
  void SetUp() override
  {
    mHandle = dlopen(VANTREL_AAX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(mHandle, nullptr) << dlerror();
    mRegisterPlugin = Find<RegisterPluginFn>("ACFRegisterPlugin");
    mRegisterComponent = Find<RegisterComponentFn>("ACFRegisterComponent");
    mGetClassFactory = Find<GetClassFactoryFn>("ACFGetClassFactory");
    mCanUnloadNow = Find<HostCallFn>("ACFCanUnloadNow");
    mStartup = Find<HostCallFn>("ACFStartup");
    mShutdown = Find<HostCallFn>("ACFShutdown");
    mGetSdkVersion = Find<GetSdkVersionFn>("ACFGetSDKVersion");
  }
  void TearDown() override
  {
    if (mHandle)
      dlclose(mHandle);
  }
  template <typename Fn>
  Fn Find(const char* name)
  {
    void* symbol = dlsym(mHandle, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Fn>(symbol);
  }

  void* mHandle = nullptr;
  RegisterPluginFn mRegisterPlugin = nullptr;
  RegisterComponentFn mRegisterComponent = nullptr;
  GetClassFactoryFn mGetClassFactory = nullptr;
  HostCallFn mCanUnloadNow = nullptr;
  HostCallFn mStartup = nullptr;
  HostCallFn mShutdown = nullptr;
  GetSdkVersionFn mGetSdkVersion = nullptr;
};

// Any non-null value works as the host's object: the module never dereferences it.
AcfHost* const kHost = reinterpret_cast<AcfHost*>(uintptr_t{0x1000});
} // namespace

TEST_F(AcfModule, ReportsItsVersionAndRefusesANullOutPointer)
{
  uint64_t version = 0;
  EXPECT_EQ(mGetSdkVersion(&version), kAcfOk);
  EXPECT_EQ(version, 0x00030017u) << "the package version 3.0.23";
  EXPECT_EQ(mGetSdkVersion(nullptr), kAcfErrorPointer);
}

TEST_F(AcfModule, StartupAndShutdownAreCountedAndGateUnloading)
{
  enum Call { kStartup, kShutdown };
  struct Step
  {
    Call call;
    AcfResult result;
    AcfResult canUnloadAfter;
  };
  const Step kSteps[] = {
    {kShutdown, kAcfErrorUnexpected, kAcfOk},  // nothing to shut down
    {kStartup, kAcfOk, kAcfFalse},
    {kStartup, kAcfOk, kAcfFalse},             // a second start-up must be matched too
    {kShutdown, kAcfOk, kAcfFalse},
    {kShutdown, kAcfOk, kAcfOk},
    {kShutdown, kAcfErrorUnexpected, kAcfOk},
  };
  ASSERT_EQ(mCanUnloadNow(kHost), kAcfOk) << "a freshly loaded module may be unloaded";
  for (size_t i = 0; i < std::size(kSteps); ++i)
  {
    const Step& s = kSteps[i];
    SCOPED_TRACE(testing::Message() << "step " << i << (s.call == kStartup ? ": startup" : ": shutdown"));
    EXPECT_EQ(s.call == kStartup ? mStartup(kHost) : mShutdown(kHost), s.result);
    EXPECT_EQ(mCanUnloadNow(kHost), s.canUnloadAfter);
  }
}

TEST_F(AcfModule, DescribingOrCreatingThePluginIsNotSupportedHere)
{
  ASSERT_EQ(mStartup(kHost), kAcfOk);
  auto* plugin = reinterpret_cast<AcfPluginDefinition*>(uintptr_t{1});
  auto* component = reinterpret_cast<AcfComponentDefinition*>(uintptr_t{1});
  void* factory = reinterpret_cast<void*>(uintptr_t{1});
  const AcfUid id{};
  EXPECT_EQ(mRegisterPlugin(kHost, &plugin), kAcfErrorNotSupported);
  EXPECT_EQ(mRegisterComponent(kHost, 0, &component), kAcfErrorNotSupported);
  EXPECT_EQ(mGetClassFactory(kHost, &id, &id, &factory), kAcfErrorNotSupported);
  EXPECT_EQ(plugin, nullptr) << "out-pointers are cleared";
  EXPECT_EQ(component, nullptr);
  EXPECT_EQ(factory, nullptr);
  // Null out-pointers and a null host are survived.
  EXPECT_EQ(mRegisterPlugin(nullptr, nullptr), kAcfErrorNotSupported);
  EXPECT_EQ(mRegisterComponent(nullptr, 3, nullptr), kAcfErrorNotSupported);
  EXPECT_EQ(mGetClassFactory(nullptr, nullptr, nullptr, nullptr), kAcfErrorNotSupported);
  EXPECT_EQ(mShutdown(kHost), kAcfOk);
  EXPECT_EQ(mCanUnloadNow(kHost), kAcfOk);
}

class AcfModuleConcurrency : public AcfModule
{
};

TEST_F(AcfModuleConcurrency, StartupsFromManyThreadsBalance)
{
  constexpr int kThreads = 8;
  constexpr int kRounds = 1000;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r)
      {
        if (mStartup(kHost) != kAcfOk)
          ++failures;
        if (mCanUnloadNow(kHost) != kAcfFalse)
          ++failures;  // at least this thread's start-up is open
        if (mShutdown(kHost) != kAcfOk)
          ++failures;
      }
    });
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mCanUnloadNow(kHost), kAcfOk);
  EXPECT_EQ(mShutdown(kHost), kAcfErrorUnexpected);
}
