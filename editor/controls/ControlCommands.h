#pragma once
#include "platform/igraphics/IControl.h"
#include "platform/iplug/IPlugAPIBase.h"

namespace vantrel
{
// "No command": a command number of -1 is never sent.
inline constexpr int kNoCommand = -1;

// The plug-in behind a control's editor delegate, or null while the control is not attached.
inline iplug::IPlugAPIBase* GetPluginOf(const iplug::igraphics::IControl& control)
{
  return dynamic_cast<iplug::IPlugAPIBase*>(control.GetDelegate());
}

// Sends command to the plug-in as OnParamChange(command, kSourceUI, -1), synchronously on the
// UI thread. Nothing for kNoCommand or a control that is not attached.
inline void SendCommand(const iplug::igraphics::IControl& control, int command)
{
  if (command == kNoCommand)
    return;
  if (iplug::IPlugAPIBase* plugin = GetPluginOf(control))
    plugin->SendCommandFromUI(command);
}
} // namespace vantrel
