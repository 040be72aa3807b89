#include "binary_model_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string_view>
#include <utility>

#include "binary_model/binary_model.h"
#include "binary_model/binary_model_file.h"
#include "common/file_trailer.h"
#include "common/messages.h"
#include "model/crfpp_template.h"

namespace tarsel::tools {

namespace {

constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;  // every offset must fit in 32 bits
constexpr size_t kMaxKeyLength = 0xFFFF;
constexpr size_t kMaxRecords = 0xFFFF;
// The longest text of the first run of entries: short words, flags and affixes.
constexpr size_t kShortText = 3;

// A key past its template's name: CRF++ templates name themselves up to a ':' ("U05:").
std::string_view GroupText(std::string_view key) {
  const size_t colon = key.find(':');
  return colon == std::string_view::npos ? key : key.substr(colon + 1);
}

// The texts that begin every key of a template whose pieces read several rows: the literal
// before its first piece ("U05:" of "U05:%x[-1,0]/%x[0,0]"), where there is one.
std::vector<std::string> SeveralRowPrefixes(const std::vector<std::string>& templates) {
  std::vector<std::string> prefixes;
  for (const std::string& line : templates) {
    const CRFPPTemplate tpl = ParseTemplate(line);
    if (tpl.items.empty() || tpl.items[0].prefix.empty()) continue;
    for (const TemplateItem& item : tpl.items) {
      if (item.row != tpl.items[0].row) {
        prefixes.push_back(tpl.items[0].prefix);
        break;
      }
    }
  }
  return prefixes;
}

// A short, printable form of a key for messages: its first 40 bytes, control bytes as \xHH.
std::string Quoted(std::string_view key) {
  std::string out = "\"";
  out += Printable(key, 40);
  out += '"';
  return out;
}

bool CheckLines(const std::vector<std::string>& lines, const char* what, std::string& error) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const char* bad = lines[i].find('\n') != std::string::npos   ? "a line feed"
                      : lines[i].find('\0') != std::string::npos ? "a NUL byte"
                                                                 : nullptr;
    if (bad != nullptr) {
      error = std::string(what) + " " + std::to_string(i + 1) + " holds " + bad +
              ", which a line of the binary form cannot";
      return false;
    }
  }
  return true;
}

uint64_t LinesSize(const std::vector<std::string>& lines) {
  uint64_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  return size;
}

// Whether every entry can be stored; adds the bytes of their keys and records to `size`.
bool CheckEntries(const std::vector<TableEntry>& entries, uint64_t& size, std::string& error) {
  for (const TableEntry& entry : entries) {
    if (entry.key.size() > kMaxKeyLength) {
      error = "the feature string " + Quoted(entry.key) + " has " +
              std::to_string(entry.key.size()) + " bytes, more than the " +
              std::to_string(kMaxKeyLength) + " of an entry's key";
      return false;
    }
    if (entry.key.find('\0') != std::string::npos) {
      error = "the feature string " + Quoted(entry.key) + " holds a NUL byte";
      return false;
    }
    if (entry.records.size() > kMaxRecords) {
      error = "the feature " + Quoted(entry.key) + " has " +
              std::to_string(entry.records.size()) + " non-zero weights, more than the " +
              std::to_string(kMaxRecords) + " records of an entry (its count is 16 bits)";
      // The one entry that every model of many labels fills: N x N pair records.
      if (entry.key == "B") {
        error += ": the binary form holds a full transition matrix of at most 255 labels, and "
                 "of more only when enough transitions weigh 0; tag with the text model, "
                 "which takes up to " + std::to_string(kMaxModelLabels) + " labels";
      }
      return false;
    }
    size += entry.key.size() +
            entry.records.size() * (IsPairKey(entry.key) ? kPairRecordSize : kLabelRecordSize);
  }
  return true;
}

// The header, the template and label lines and an empty table of `slotCount` slots, in
// place of `bytes`; the table's offset.
size_t AppendHeaderAndLines(const std::vector<std::string>& templates,
                            const std::vector<std::string>& labels, uint64_t slotCount,
                            uint64_t size, std::string& bytes) {
  bytes.clear();
  bytes.reserve(static_cast<size_t>(size));
  bytes.append(kBinaryModelHeaderSize, '\0');
  BinaryModelHeader header;
  header.templatesOffset = static_cast<uint32_t>(bytes.size());
  header.templateCount = static_cast<uint32_t>(templates.size());
  for (const std::string& line : templates) bytes += line + '\n';
  header.labelsOffset = static_cast<uint32_t>(bytes.size());
  header.labelCount = static_cast<uint32_t>(labels.size());
  for (const std::string& line : labels) bytes += line + '\n';
  const size_t table = bytes.size();
  header.tableOffset = static_cast<uint32_t>(table);
  header.slotCount = static_cast<uint32_t>(slotCount);
  header.Write(bytes, 0);
  bytes.append(static_cast<size_t>(slotCount) * kFeatureSlotSize, '\0');
  return table;
}

// The slot of each entry, by linear probing in the given order: the first free slot from the
// key's home, wrapping at the end.
std::vector<uint32_t> PlaceEntries(const std::vector<TableEntry>& entries, uint32_t slots) {
  std::vector<bool> taken(slots, false);
  std::vector<uint32_t> slotOf(entries.size());
  for (size_t e = 0; e < entries.size(); ++e) {
    uint32_t slot = FeatureHash(entries[e].key) % slots;
    while (taken[slot]) {
      if (++slot == slots) slot = 0;
    }
    taken[slot] = true;
    slotOf[e] = slot;
  }
  return slotOf;
}

// The order the entries are written in: grouped by the text after the template's name, in
// the given order within a group. The strings of one word, or of one word pair, under several
// templates are looked up at neighbouring tokens, and those of a word met lately are read all
// at once: side by side they share lines and pages. The groups fall in three runs, each in
// text order:
//   - texts of up to kShortText bytes: short words, flags and affixes, which most tokens
//     read, in a few MB that stay in the caches and the TLB;
//   - the other strings of templates that read one row: a word's entries;
//   - the strings of templates that read several rows, word pairs for the most part:
//     many, and seldom met again, they would otherwise stand between the words'.
std::vector<size_t> EntryOrder(const std::vector<TableEntry>& entries,
                               const std::vector<std::string>& templates) {
  const std::vector<std::string> severalRows = SeveralRowPrefixes(templates);
  std::vector<std::string_view> group(entries.size());
  std::vector<uint8_t> run(entries.size());
  for (size_t e = 0; e < entries.size(); ++e) {
    const std::string_view key = entries[e].key;
    group[e] = GroupText(key);
    run[e] = group[e].size() <= kShortText ? 0 : 1;
    for (const std::string& prefix : severalRows) {
      if (run[e] == 1 && key.substr(0, prefix.size()) == prefix) run[e] = 2;
    }
  }
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&group, &run](size_t a, size_t b) {
    if (run[a] != run[b]) return run[a] < run[b];
    return group[a] < group[b];
  });
  return order;
}

// Appends the key and records of `entry` and fills its slot, at `slotOffset`, to point at them.
void AppendEntry(const TableEntry& entry, size_t slotOffset, std::string& bytes) {
  const FeatureSlot filled = {static_cast<uint16_t>(entry.key.size()),
                              static_cast<uint16_t>(entry.records.size()),
                              static_cast<uint32_t>(bytes.size())};
  bytes += entry.key;
  const bool pair = IsPairKey(entry.key);
  for (const WeightRecord& record : entry.records) {
    if (pair) {
      AppendPairRecord(bytes, record.previous, record.label, record.weight);
    } else {
      AppendLabelRecord(bytes, record.label, record.weight);
    }
  }
  filled.Write(bytes, slotOffset);
}

}  // namespace

bool LayOutBinaryModel(const std::vector<std::string>& templates,
                       const std::vector<std::string>& labels,
                       const std::vector<TableEntry>& entries, uint64_t slotCount,
                       std::string& bytes, std::string& error) {
  if (!CheckLines(templates, "template", error) || !CheckLines(labels, "label", error)) {
    return false;
  }
  if (entries.size() > slotCount) {
    error = std::to_string(entries.size()) + " entries do not fit in " +
            std::to_string(slotCount) + " slots";
    return false;
  }
  uint64_t size = kBinaryModelHeaderSize + LinesSize(templates) + LinesSize(labels) +
                  slotCount * kFeatureSlotSize;
  if (!CheckEntries(entries, size, error)) return false;
  if (size > kMaxFileSize) {
    error = "the binary form would take " + std::to_string(size) + " bytes, more than the " +
            std::to_string(kMaxFileSize) + " that 32-bit offsets reach";
    return false;
  }
  const size_t table = AppendHeaderAndLines(templates, labels, slotCount, size, bytes);
  // Slots first, then the entries in their order.
  const std::vector<uint32_t> slotOf = PlaceEntries(entries, static_cast<uint32_t>(slotCount));
  for (size_t e : EntryOrder(entries, templates)) {
    AppendEntry(entries[e], table + size_t{slotOf[e]} * kFeatureSlotSize, bytes);
  }
  return true;
}

namespace {

// What the binary form cannot take from `model` as a whole, and a fill it cannot be made at.
bool CheckWholeModel(const CRFModel& model, double fill, std::string& error) {
  if (!(fill > 0.0 && fill <= kMaxModelTableFill)) {
    error = "the table fill must be greater than 0 and at most 0.9: lookups of absent strings "
            "walk to an empty slot";
    return false;
  }
  const size_t n = model.LabelCount();
  if (model.Labels().size() != n) {
    error = RepeatedLabelsProblem(model.Labels().size(), n);
    return false;
  }
  if (n > kMaxBinaryModelLabels) {
    error = "it has " + std::to_string(n) + " labels, more than the " +
            std::to_string(kMaxBinaryModelLabels) + " that 16-bit label indices reach";
    return false;
  }
  for (size_t i = 0; i < model.Templates().size(); ++i) {
    if (model.Templates()[i].type < 0) {
      error = "template " + std::to_string(i + 1) + ", " + Quoted(model.Templates()[i].text) +
              ", begins with neither \"U\" nor \"B\", which the binary form's reader refuses";
      return false;
    }
  }
  return true;
}

// The records of the feature `key` whose weights, from index `first`, are `w`; false when one
// of them is not finite.
bool AddRecords(const std::string& key, const float* w, size_t first, size_t n, double prune,
                TableEntry& entry, size_t& pruned, std::string& error) {
  const bool pair = IsPairKey(key);
  const size_t block = pair ? n * n : n;
  // An absent record adds +0.0, which leaves every sum as it is (a sum that starts at +0.0 is
  // never -0.0). -0.0 is kept: `transition` returns the "B" weight itself.
  for (size_t i = 0; i < block; ++i) {
    if (!std::isfinite(w[i])) {
      error = "the feature " + Quoted(key) + " has the weight " + NonFiniteText(w[i]) +
              " (weight " + std::to_string(first + i) + "): weights must be finite";
      return false;
    }
    if (w[i] == 0.0f && !std::signbit(w[i])) continue;
    if (!pair && std::fabs(w[i]) < prune) {
      ++pruned;
      continue;
    }
    WeightRecord record;
    record.previous = static_cast<uint16_t>(pair ? i / n : 0);
    record.label = static_cast<uint16_t>(pair ? i % n : i);
    record.weight = w[i];
    entry.records.push_back(record);
  }
  return true;
}

// The fewest slots that keep a table of `kept` entries at most `fill` full, and always one
// free slot so that a lookup of an absent feature stops at it; false when a 32-bit count
// cannot hold them.
bool SlotCount(size_t kept, double fill, uint64_t& slots, std::string& error) {
  slots = 0;
  if (kept == 0) return true;
  const double wanted = std::ceil(static_cast<double>(kept) / fill);
  if (wanted < 4294967296.0) {
    slots = static_cast<uint64_t>(wanted);
    while (static_cast<double>(slots) * fill < static_cast<double>(kept)) ++slots;
    slots = std::max<uint64_t>(slots, kept + 1);
  }
  if (wanted >= 4294967296.0 || slots > 0xFFFFFFFFu) {
    error = "a table of " + std::to_string(kept) + " features at fill " + std::to_string(fill) +
            " needs more slots than a 32-bit count holds";
    return false;
  }
  return true;
}

}  // namespace

bool BuildBinaryModel(const CRFModel& model, double fill, std::string& bytes,
                      CompileSummary& summary, std::string& error, double prune) {
  if (!CheckWholeModel(model, fill, error)) return false;
  const size_t n = model.LabelCount();
  std::vector<std::pair<int, std::string>> features;
  features.reserve(model.FeatureIds().size());
  for (const auto& [key, id] : model.FeatureIds()) features.emplace_back(id, std::string(key));
  std::sort(features.begin(), features.end());

  summary = CompileSummary();
  std::vector<TableEntry> entries;
  const size_t total = model.Weights().size();
  for (const auto& [id, key] : features) {
    const bool pair = IsPairKey(key);
    const size_t block = pair ? n * n : n;
    if (id < 0 || static_cast<size_t>(id) > total || block > total - static_cast<size_t>(id)) {
      error = "the weights of the feature " + Quoted(key) + " run past the end of the model";
      return false;
    }
    TableEntry entry;
    if (!AddRecords(key, model.Weights().data() + id, static_cast<size_t>(id), n, prune, entry,
                    summary.weightsPruned, error)) {
      return false;
    }
    if (entry.records.empty()) {
      ++summary.featuresDropped;
      continue;
    }
    entry.key = key;
    entries.push_back(std::move(entry));
  }

  const size_t kept = entries.size();
  uint64_t slots = 0;
  if (!SlotCount(kept, fill, slots, error)) return false;
  std::vector<std::string> templateLines;
  templateLines.reserve(model.Templates().size());
  for (const CRFPPTemplate& tpl : model.Templates()) templateLines.push_back(tpl.text);
  if (!LayOutBinaryModel(templateLines, model.Labels(), entries, slots, bytes, error)) return false;
  // After everything the header points to, where readers that predate it never look.
  std::string trailer;
  AppendLEDouble(trailer, model.CostFactor());
  AppendTrailer(bytes, trailer);
  if (bytes.size() > kMaxFileSize) {
    error = "the binary form would take " + std::to_string(bytes.size()) +
            " bytes with its trailer, more than the " + std::to_string(kMaxFileSize) +
            " that the reader takes";
    return false;
  }

  summary.labels = n;
  summary.templates = templateLines.size();
  summary.featuresKept = kept;
  summary.slots = static_cast<uint32_t>(slots);
  summary.bytes = bytes.size();
  return true;
}

}  // namespace tarsel::tools
