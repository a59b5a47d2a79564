#pragma once
// The seven C entry points an AAX module exports, with our own definitions of the types they
// use. On this platform there is no AAX host to speak to: the module keeps its start-up state
// and reports a version, and the three calls that would describe or create the plug-in answer
// kAcfErrorNotSupported.
#include <cstdint>

namespace vantrel::aax
{
using AcfResult = int32_t;

// Results in the usual COM style: 0 success, 1 "success, but no", negative values errors.
inline constexpr AcfResult kAcfOk = 0;
inline constexpr AcfResult kAcfFalse = 1;
inline constexpr AcfResult kAcfErrorNotSupported = static_cast<AcfResult>(0x80004001u);  // not on this platform
inline constexpr AcfResult kAcfErrorPointer = static_cast<AcfResult>(0x80004003u);       // a null out-pointer
inline constexpr AcfResult kAcfErrorUnexpected = static_cast<AcfResult>(0x8000FFFFu);    // e.g. shut down twice

// Reported by ACFGetSDKVersion: no AAX SDK is built in, so the module reports its own package
// version (major in bits 16..31, minor in 8..15, patch in 0..7), the plug-in's 3.0.23.
inline constexpr uint64_t kAcfModuleVersion = 0x00030017u;

// A 16-byte class or interface identifier.
struct AcfUid
{
  uint32_t mData1 = 0;
  uint16_t mData2 = 0;
  uint16_t mData3 = 0;
  uint8_t mData4[8] = {};
};
static_assert(sizeof(AcfUid) == 16);

// The host's object handed to every call; opaque here, it is never dereferenced.
struct AcfHost;
// What ACFRegisterPlugin / ACFRegisterComponent would hand back; never produced here.
struct AcfPluginDefinition;
struct AcfComponentDefinition;
} // namespace vantrel::aax

#define VANTREL_ACF_EXPORT extern "C" __attribute__((visibility("default")))

VANTREL_ACF_EXPORT vantrel::aax::AcfResult ACFRegisterPlugin(vantrel::aax::AcfHost* host,
                                                             vantrel::aax::AcfPluginDefinition** definition);
VANTREL_ACF_EXPORT vantrel::aax::AcfResult ACFRegisterComponent(vantrel::aax::AcfHost* host, uint32_t index,
                                                                vantrel::aax::AcfComponentDefinition** definition);
VANTREL_ACF_EXPORT vantrel::aax::AcfResult ACFGetClassFactory(vantrel::aax::AcfHost* host,
                                                              const vantrel::aax::AcfUid* classId,
                                                              const vantrel::aax::AcfUid* interfaceId,
                                                              void** factory);
VANTREL_ACF_EXPORT vantrel::aax::AcfResult ACFCanUnloadNow(vantrel::aax::AcfHost* host);
VANTREL_ACF_EXPORT vantrel::aax::AcfResult ACFStartup(vantrel::aax::AcfHost* host);
VANTREL_ACF_EXPORT vantrel::aax::AcfResult ACFShutdown(vantrel::aax::AcfHost* host);
VANTREL_ACF_EXPORT vantrel::aax::AcfResult ACFGetSDKVersion(uint64_t* version);
