#pragma once
// The plug-in is compiled once per format profile. Each profile lives in its own inline
// namespace inside vantrel, so one executable can link all three without clashes, while code
// inside a profile simply writes vantrel::Vantrel3. Without a profile definition the VST3
// profile is assumed.
#include "platform/iplug/IPlugAAX.h"
#include "platform/iplug/IPlugVST2.h"
#include "platform/iplug/IPlugVST3.h"

#if defined(VANTREL_API_VST2)
#define VANTREL_NAMESPACE_BEGIN \
  namespace vantrel           \
  {                           \
  inline namespace vst2       \
  {
#define VANTREL_PLUGIN_BASE iplug::IPlugVST2
#elif defined(VANTREL_API_AAX)
#define VANTREL_NAMESPACE_BEGIN \
  namespace vantrel           \
  {                           \
  inline namespace aax        \
  {
#define VANTREL_PLUGIN_BASE iplug::IPlugAAX
#else
#ifndef VANTREL_API_VST3
#define VANTREL_API_VST3 1
#endif
#define VANTREL_NAMESPACE_BEGIN \
  namespace vantrel           \
  {                           \
  inline namespace vst3       \
  {
#define VANTREL_PLUGIN_BASE iplug::IPlugVST3
#endif
#define VANTREL_NAMESPACE_END \
  }                           \
  }

VANTREL_NAMESPACE_BEGIN
// The format wrapper this profile's plug-in class derives from.
using Plugin = VANTREL_PLUGIN_BASE;
VANTREL_NAMESPACE_END
