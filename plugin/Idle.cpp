#include "plugin/Vantrel3.h"

// Idle handler, every 20 ms on the UI thread. Editor work arrives with the editor; the latency
// hand-over for hosts other than Pro Tools (which gets it at the next audio block) runs now.
VANTREL_NAMESPACE_BEGIN
void Vantrel3::OnIdle()
{
  const int host = GetHost();
  if (host != kHostNotIdentified && host != kHostProtools && mPendingLatency != GetLatency())
    ApplyLatencyChange(*this, mPendingLatency);
}
VANTREL_NAMESPACE_END
