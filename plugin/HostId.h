#pragma once
#include <string>

#include "plugin/Config.h"

VANTREL_NAMESPACE_BEGIN
// Host ids derived from the host application's name (HostIdFromName). Every rule that depends
// on the host tests one of these, never the name.
enum EHost
{
  kHostNotIdentified = -1,  // no host identified yet: no latency is handed over
  kHostUnknown = 0,         // the name matched no row of the host table
  kHostReaper = 1,
  kHostProtools = 2,
  kHostCubase = 3,
  kHostNuendo = 4,
  kHostCakewalk = 5,
  kHostVegas = 6,
  kHostFLStudio = 7,
  kHostSamplitude = 8,
  kHostAbletonLive = 9,
  kHostTracktion = 10,
  kHostNTrackStudio = 11,
  kHostMelodyne = 12,
  kHostVstScanner = 13,
  kHostAulab = 14,
  kHostForte = 15,
  kHostChainer = 16,
  kHostAudition = 17,
  kHostOrion = 18,
  kHostBias = 19,
  kHostSawstudio = 20,
  kHostLogicPro = 21,
  kHostGarageband = 22,
  kHostDigitalPerformer = 23,
  kHostStandalone = 24,
  kHostAudiomulch = 25,
  kHostStudioOne = 26,
  kHostVst3TestHost = 27,
  kHostArdour = 28,
  kHostRenoise = 29,
  kHostOpenMPT = 30,
  kHostWavelab = 31,
  kHostWavelabElements = 32,
  kHostTwistedWave = 33,
  kHostBitwigStudio = 34,
  kHostWWW = 35,
  kHostReason = 36,
  kHostGoldWave = 37,
  kHostWaveform = 38,
  kHostAudacity = 39,
  kHostAcoustica = 40,
  kHostPlugindoctor = 41,
  kHostIzotopeRX = 42,
  kHostSavihost = 43,
  kHostBlueCatsVstHost = 44,
  kHostSadie = 45,
  kHostSpectraLayers = 46,
  kHostVSTHost = 47,
  kHostVSTPluginAnalyser = 48,
  kHostWavosaur = 49,
  kHostMixbus32C = 50,
  kHostKushviewElement = 51,
  kHostJuceVSTHost = 52,
  kHostNIKompleteKontrol = 53,
  kHostVST3Shell = 54,
  kHostLuna = 55,
  kHostAudioGridderServer = 56,
  kHostVSTLive = 57,
  kHostEqualizerAPO = 58,
  kHostArchitect = 59,
  kHostIzotopeVST3Host = 60,
  kNumKnownHosts = 60,
};

// One row of the host table: the lower-case substring looked for (a second one, tested right
// after the first, for the one host known by two), the id it gives and the name shown for it.
// Rows are tested in table order; the first whose substring occurs in the lowered name wins.
struct HostTableRow
{
  const char* mSubstring = "";
  EHost mHost = kHostUnknown;
  const char* mDisplayName = "";
  const char* mSecondSubstring = nullptr;
};

// The host table, one row per known host, in the order HostIdFromName tests them.
inline constexpr HostTableRow kHostTable[] = {
  {"vst live", kHostVSTLive, "VST Live"},
  {"reaper", kHostReaper, "Reaper"},
  {"protools", kHostProtools, "Protools"},
  {"cubase", kHostCubase, "Cubase"},
  {"nuendo", kHostNuendo, "Nuendo"},
  {"cakewalk", kHostCakewalk, "Cakewalk"},
  {"vegas", kHostVegas, "Vegas"},
  {"fruity", kHostFLStudio, "FL Studio"},
  {"samplitude", kHostSamplitude, "Samplitude"},
  {"live", kHostAbletonLive, "Ableton Live"},
  {"tracktion", kHostTracktion, "Tracktion"},
  {"ntracks", kHostNTrackStudio, "n-Track Studio"},
  {"melodyne", kHostMelodyne, "Melodyne"},
  {"vstmanlib", kHostVstScanner, "Vst-Scanner"},
  {"aulab", kHostAulab, "Aulab"},
  {"forte", kHostForte, "Forte"},
  {"chainer", kHostChainer, "Chainer"},
  {"audition", kHostAudition, "Audition"},
  {"orion", kHostOrion, "Orion"},
  {"bias", kHostBias, "Bias"},
  {"sawstudio", kHostSawstudio, "Sawstudio"},
  {"logic", kHostLogicPro, "Logic Pro"},
  {"garageband", kHostGarageband, "Garageband"},
  {"digital", kHostDigitalPerformer, "Digital Performer"},
  {"audiomulch", kHostAudiomulch, "Audiomulch"},
  {"presonus", kHostStudioOne, "Studio One"},
  {"vst3plugintesthost", kHostVst3TestHost, "Vst3 Test Host"},
  {"ardour", kHostArdour, "Ardour"},
  {"renoise", kHostRenoise, "Renoise"},
  {"openmpt", kHostOpenMPT, "OpenMPT"},
  {"wavelab elements", kHostWavelabElements, "Wavelab Elements"},
  {"wavelab", kHostWavelab, "Wavelab"},
  {"twistedwave", kHostTwistedWave, "TwistedWave"},
  {"bitwig studio", kHostBitwigStudio, "Bitwig Studio"},
  {"reason", kHostReason, "Reason"},
  {"gwvst", kHostGoldWave, "GoldWave"},
  {"waveform", kHostWaveform, "Waveform"},
  {"audacity", kHostAudacity, "Audacity"},
  {"acoustica", kHostAcoustica, "Acoustica"},
  {"plugindoctor", kHostPlugindoctor, "Plugindoctor"},
  {"izotope rx", kHostIzotopeRX, "Izotope RX"},
  {"savihost", kHostSavihost, "Savihost"},
  {"blue cat's vst host", kHostBlueCatsVstHost, "Blue Cat's Vst Host"},
  {"sadie", kHostSadie, "Sadie"},
  {"spectralayers", kHostSpectraLayers, "SpectraLayers"},
  {"vsthost", kHostVSTHost, "VSTHost"},
  {"vst plugin analyser", kHostVSTPluginAnalyser, "VST Plugin Analyser"},
  {"wavosaur", kHostWavosaur, "Wavosaur"},
  {"mixbus32c", kHostMixbus32C, "Mixbus32C"},
  {"kv_elementfx", kHostKushviewElement, "Kushview Element", "element"},
  {"juce vst host", kHostJuceVSTHost, "Juce VST Host"},
  {"komplete kontrol", kHostNIKompleteKontrol, "NI Komplete Kontrol"},
  {"vst3shell", kHostVST3Shell, "VST3Shell"},
  {"com.uaudio.luna", kHostLuna, "Luna"},
  {"audiogridderserver", kHostAudioGridderServer, "AudioGridderServer"},
  {"equalizer apo", kHostEqualizerAPO, "Equalizer APO"},
  {"architect", kHostArchitect, "Architect"},
  {"izotope vst3 host", kHostIzotopeVST3Host, "Izotope VST3 Host"},
  {"standalone", kHostStandalone, "Standalone"},
  {"www", kHostWWW, "WWW"},
};

// Names longer than this are cut before matching (no host passes one).
inline constexpr int kMaxHostNameMatchBytes = 255;

// The host id for a host application's name: the first row of kHostTable whose substring occurs
// in the name with A-Z lowered (other bytes compared as they are); kHostUnknown when none does
// or the name is null. Never kHostNotIdentified. No allocation.
int HostIdFromName(const char* hostName);
// Sets out to the display name of host, or "Unknown" outside 1 .. 60.
void GetHostDisplayName(int host, std::string& out);
VANTREL_NAMESPACE_END
