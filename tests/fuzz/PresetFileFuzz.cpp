// Writes arbitrary bytes as a preset file and runs the three file readers on it: probe,
// load and the value-array reader. None may crash or read outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "plugin/PresetStore.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  vantrel::Vantrel3& plugin = vantrel::fuzz::Instance();
  static const std::string path = vantrel::fuzz::MakeTempFolder() + "/input.qxs";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  std::string name;
  plugin._LoadPresetXML(plugin, path.c_str(), &name, false, true);
  plugin._LoadPresetXML(plugin, path.c_str(), &name, false, false);
  std::vector<double> values(static_cast<size_t>(plugin.NParams()), vantrel::kParamUnset);
  plugin.LoadPresetXML2ParamArray(plugin, path.c_str(), values.data(), &name, (size % 2) != 0);
  iplug::IPreset record;
  plugin.ImportUserPreset(record, path.c_str(), (size % 3) != 0);
  return 0;
}
