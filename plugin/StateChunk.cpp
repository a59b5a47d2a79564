#include "plugin/Vantrel3.h"

// State chunk hooks: not written yet, so no state is saved or restored.
VANTREL_NAMESPACE_BEGIN
bool Vantrel3::SerializeState(iplug::IByteChunk& /*chunk*/) const
{
  return false;
}

int Vantrel3::UnserializeState(const iplug::IByteChunk& /*chunk*/, int /*startPos*/)
{
  return -1;
}
VANTREL_NAMESPACE_END
