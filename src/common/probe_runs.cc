#include "common/probe_runs.h"

namespace tarsel {

std::string ProbeRunWarning(const ProbeRuns& runs, uint32_t slots, const char* table,
                            const char* key, const char* file) {
  const std::string count = std::to_string(slots);
  if (slots > 0 && !runs.hasEmpty) {
    return std::string(table) + " of " + count + " slots has no empty slot, so each lookup of a " +
           key + " it does not hold reads all " + count + " slots: compile the " + file + " again";
  }
  if (runs.longest > kLongProbeRun) {
    return std::string(table) + " of " + count + " slots has a run of " +
           std::to_string(runs.longest) + " full slots, so a lookup of a " + key +
           " it does not hold may read as many before it stops: compile the " + file + " again";
  }
  return {};
}

}  // namespace tarsel
