#include "binary_model/binary_model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "common/file_kinds.h"
#include "common/file_trailer.h"
#include "common/messages.h"
#include "common/probe_runs.h"

namespace tarsel {

namespace {

// Splits the `count` line-feed-ended lines of a section that starts at `offset`. On failure
// `problem` says what is wrong, naming the numbers that disagree.
bool SplitLines(const unsigned char* data, size_t size, const char* section, uint32_t offset,
                uint32_t count, std::vector<std::string_view>& lines, std::string& problem) {
  if (offset > size) {
    problem = std::string("the ") + section + " section starts at byte " + std::to_string(offset) +
              ", past the end of the file (" + std::to_string(size) + " bytes)";
    return false;
  }
  size_t pos = offset;
  for (uint32_t i = 0; i < count; ++i) {
    // Each line takes at least its line feed, so a huge count runs out of file quickly.
    const void* feed = std::memchr(data + pos, '\n', size - pos);
    if (feed == nullptr) {
      problem = std::string(section) + " line " + std::to_string(i + 1) + " of " +
                std::to_string(count) + " has no line feed before the end of the file (" +
                std::to_string(size) + " bytes)";
      return false;
    }
    const size_t end = static_cast<size_t>(static_cast<const unsigned char*>(feed) - data);
    lines.emplace_back(reinterpret_cast<const char*>(data) + pos, end - pos);
    pos = end + 1;
  }
  return true;
}

// Where the section that SplitLines took as `lines` ends; 0 for a section of no bytes, which
// covers nothing wherever its offset stands.
uint64_t SectionEnd(const unsigned char* data, const std::vector<std::string_view>& lines) {
  if (lines.empty()) return 0;
  const auto* last = reinterpret_cast<const unsigned char*>(lines.back().data());
  return static_cast<uint64_t>(last - data) + lines.back().size() + 1;
}

// One pass over the feature table: its runs of full slots, and whether some entry (its key
// and records as its slot gives them) ends past byte `limit`. An entry's records are pair
// records only when its key begins with "B", a byte read only for an entry that could end
// past `limit` with them, so that the pass reads the table and hardly any entry.
struct TableScan {
  ProbeRuns runs;
  bool pastLimit = false;
};
TableScan ScanFeatureTable(const unsigned char* data, size_t size, const unsigned char* table,
                           uint32_t slots, uint64_t limit) {
  TableScan scan;
  scan.runs = MeasureProbeRuns(slots, [&](uint32_t i) {
    const unsigned char* slot = table + static_cast<size_t>(i) * kFeatureSlotSize;
    const uint64_t keyOffset = SlotKeyOffset(slot);
    if (keyOffset == 0) return false;
    const uint64_t keyEnd = keyOffset + SlotKeyLength(slot);
    const uint64_t count = SlotRecordCount(slot);
    if (keyEnd + count * kPairRecordSize > limit) {
      const bool pair = keyEnd > keyOffset && keyOffset < size && data[keyOffset] == 'B';
      scan.pastLimit |= keyEnd + count * (pair ? kPairRecordSize : kLabelRecordSize) > limit;
    }
    return true;
  });
  return scan;
}

// The trailer the file ends with, as kInData where it shares bytes with the data (which
// ends at `dataEnd`, save the entries) or with an entry, and as kDamaged where its fields
// are too few; `runs` gets the table's probe runs from the same pass.
FileTrailer CheckedTrailer(const unsigned char* data, size_t size, uint64_t dataEnd,
                           const unsigned char* table, uint32_t slots, ProbeRuns& runs) {
  FileTrailer trailer = FindTrailer(data, size);
  const bool valid = trailer.state == TrailerState::kValid;
  const TableScan scan = ScanFeatureTable(data, size, table, slots, valid ? trailer.start : size);
  runs = scan.runs;
  if (!valid) return trailer;
  if (dataEnd > trailer.start || scan.pastLimit) {
    trailer.state = TrailerState::kInData;
  } else if (trailer.fields.size() < kModelTrailerFieldsSize) {
    trailer.state = TrailerState::kDamaged;
  }
  return trailer;
}

// The cost-factor a trailer holds; 1, as before the trailer kept it, without a valid one.
double CostFactorOf(const FileTrailer& trailer) {
  if (trailer.state != TrailerState::kValid) return 1.0;
  return ReadLEDouble(reinterpret_cast<const unsigned char*>(trailer.fields.data()) +
                      kTrailerCostFactorAt);
}

void WarnCostlyTable(const ProbeRuns& runs, uint32_t slots, const std::string& fileName,
                     Status& status) {
  const std::string costly = ProbeRunWarning(runs, slots, "its feature table", "string", "model");
  if (!costly.empty()) status.Warn("WARNING: binary crf model \"" + fileName + "\": " + costly);
}

}  // namespace

Status BinaryModel::Load(const std::string& path) {
  binary_ = false;
  slotCount_ = 0;
  trailer_ = {};
  probeRuns_ = {};
  Status mapped = MapWholeFile(path, "crf model", fd_, mapping_);
  if (!mapped.Ok()) return mapped;
  return LoadMapping(path);
}

Status BinaryModel::LoadMemory(const void* data, size_t size, const std::string& name) {
  binary_ = false;
  slotCount_ = 0;
  trailer_ = {};
  probeRuns_ = {};
  mapping_.Borrow(static_cast<const unsigned char*>(data), size);
  return LoadMapping(name);
}

Status BinaryModel::LoadMapping(const std::string& path) {
  fileName_ = path;
  const uint32_t magic = mapping_.size() >= 4 ? ReadLE32(mapping_.data()) : 0;
  if (magic == kBinaryLexiconMagic) {
    mapping_.Reset();
    fd_.Reset(-1);
    return Status::Error("ERROR: \"" + path + "\" is a binary lexicon, not a model");
  }
  if (magic == kBinaryModelMagic) return LoadMapped();
  Status status = ParseText(reinterpret_cast<const char*>(mapping_.data()), mapping_.size());
  // Everything is copied out of a text model: give its pages back now.
  mapping_.Reset();
  fd_.Reset(-1);
  if (status.Ok()) {
    status.Add(TransitionsFit(LabelCount()));
    if (!status.Ok()) return status;
  }
  // Filled after a failed read too: what it read stays, and stays consistent.
  FillTextTransitions();
  return status;
}

uint64_t BinaryModel::TransitionBytes(uint64_t labels) {
  return labels * labels * sizeof(double);
}

Status BinaryModel::TransitionsFit(uint64_t labels) const {
  if (labels <= kMaxModelLabels) return Status();
  return Status::Error("ERROR: crf model \"" + fileName_ + "\" has " + std::to_string(labels) +
                       " labels: its transition matrix would take " +
                       std::to_string(TransitionBytes(labels)) + " bytes, and the tagger takes " +
                       "at most " + std::to_string(kMaxModelLabels) + " labels (" +
                       std::to_string(TransitionBytes(kMaxModelLabels)) +
                       " bytes), as each token's search costs labels squared");
}

Status BinaryModel::Invalid(const std::string& problem) const {
  return Status::Error("ERROR: invalid binary crf model \"" + fileName_ + "\": " + problem);
}

// Checks everything the load touches (header, both sections, the table's bounds) before the
// model takes any of it, so that a failed load leaves the model empty. The table is read
// once, for its probe runs and for where its entries end; entries are not read here, and
// each lookup checks the entry it reads.
Status BinaryModel::LoadMapped() {
  const unsigned char* data = mapping_.data();
  const size_t size = mapping_.size();
  if (size < kBinaryModelHeaderSize) {
    return Invalid("the file has " + std::to_string(size) + " bytes, less than its " +
                   std::to_string(kBinaryModelHeaderSize) + "-byte header");
  }
  // Entries are kept as 32-bit offsets: past that, two would share one.
  if (size > kMaxBinaryModelBytes) {
    return Invalid("the file has " + std::to_string(size) + " bytes, more than the " +
                   std::to_string(kMaxBinaryModelBytes) + " that its 32-bit offsets reach");
  }
  const BinaryModelHeader fields = BinaryModelHeader::Read(data);
  const uint32_t labelLineCount = fields.labelCount;
  const uint32_t tableOffset = fields.tableOffset;
  const uint32_t slots = fields.slotCount;

  std::vector<std::string_view> templateLines;
  std::vector<std::string_view> labelLines;
  std::string problem;
  if (!SplitLines(data, size, "template", fields.templatesOffset, fields.templateCount,
                  templateLines, problem)) {
    return Invalid(problem);
  }
  if (labelLineCount > kMaxBinaryModelLabels) {
    return Invalid("the header gives " + std::to_string(labelLineCount) + " labels, more than the " +
                   std::to_string(kMaxBinaryModelLabels) + " that 16-bit label indices reach");
  }
  if (!SplitLines(data, size, "label", fields.labelsOffset, labelLineCount, labelLines, problem)) {
    return Invalid(problem);
  }
  std::unordered_map<std::string, int> ids;
  std::vector<std::string> names;
  names.reserve(labelLines.size());
  for (size_t i = 0; i < labelLines.size(); ++i) {
    auto [it, inserted] = ids.emplace(std::string(labelLines[i]), static_cast<int>(i));
    if (!inserted) {
      return Invalid("label \"" + it->first + "\" is on lines " + std::to_string(it->second + 1) +
                     " and " + std::to_string(i + 1) + " of the label section");
    }
    names.emplace_back(labelLines[i]);
  }
  const uint64_t tableBytes = static_cast<uint64_t>(slots) * kFeatureSlotSize;
  if (tableOffset > size || tableBytes > size - tableOffset) {
    return Invalid("the feature table (" + std::to_string(slots) + " slots of " +
                   std::to_string(kFeatureSlotSize) + " bytes from byte " +
                   std::to_string(tableOffset) + ") runs past the end of the file (" +
                   std::to_string(size) + " bytes)");
  }

  const uint64_t dataEnd =
      std::max({uint64_t{kBinaryModelHeaderSize}, SectionEnd(data, templateLines),
                SectionEnd(data, labelLines), slots > 0 ? tableOffset + tableBytes : 0});
  ProbeRuns runs;
  const FileTrailer found = CheckedTrailer(data, size, dataEnd, data + tableOffset, slots, runs);
  Status status = TransitionsFit(names.size());
  if (!status.Ok()) return status;
  status = ValidContents(templateLines, names, data + tableOffset, slots);
  if (!status.Ok()) return status;

  for (std::string_view line : templateLines) templates_.push_back(ParseTemplate(line));
  labelIds_ = std::move(ids);
  labels_ = std::move(names);
  featureTable_ = data + tableOffset;
  slotCount_ = slots;
  trailer_ = found;
  probeRuns_ = runs;
  costFactor_ = CostFactorOf(trailer_);
  ApplyCliqueRule(templates_, cliqueOffset_, cliqueSize_);
  scoringPlan_ = ScoringPlan(templates_);
  binary_ = true;
  FillBinaryTransitions();
  WarnCostlyTable(probeRuns_, slots, fileName_, status);
  WarnIgnoredBigramTemplates(templates_, fileName_, status);
  ReportForeignColumns(templates_, -1, fileName_, status);
  return status;
}

// What the file's layout cannot tell: lines that are templates, labels that the output can
// hold, and finite transition weights, which the search adds at every token (one NaN makes
// every path's score NaN). Other entries' weights are read in place at lookup.
Status BinaryModel::ValidContents(const std::vector<std::string_view>& templateLines,
                                  const std::vector<std::string>& names,
                                  const unsigned char* table, uint32_t slots) const {
  for (size_t i = 0; i < templateLines.size(); ++i) {
    const std::string_view line = templateLines[i];
    if (line.empty() || (line[0] != 'U' && line[0] != 'B')) {
      return Invalid("template line " + std::to_string(i + 1) + " of " +
                     std::to_string(templateLines.size()) + ", \"" + Printable(line, 40) +
                     "\", begins with neither \"U\" nor \"B\"");
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string problem =
        LabelProblem(names[i], "on line " + std::to_string(i + 1) + " of the label section");
    if (!problem.empty()) return Invalid(problem);
  }
  const MappedStore store(mapping_.data(), mapping_.size(), table, slots, names.size());
  RecordSpan entry;
  if (!store.Find("B", entry)) return Status();
  for (size_t i = 0; i < entry.count; ++i) {
    const unsigned char* record = entry.records + i * kPairRecordSize;
    const size_t previous = PairRecordPrevious(record);
    const size_t label = PairRecordLabel(record);
    const float weight = PairRecordWeight(record);
    // Records past the labels are skipped when the matrix is filled.
    if (previous >= names.size() || label >= names.size() || std::isfinite(weight)) continue;
    return Invalid("the transition from \"" + Printable(names[previous], 40) + "\" to \"" +
                   Printable(names[label], 40) + "\" (record " + std::to_string(i + 1) +
                   " of the entry \"B\") weighs " + NonFiniteText(weight) +
                   ": weights must be finite");
  }
  return Status();
}

void BinaryModel::FillBinaryTransitions() {
  const MappedStore store = MappedWeights();
  RecordSpan bigram;
  if (store.Find("B", bigram)) {
    store.Expand("B", bigram, transitions_);
  } else {
    transitions_.assign(LabelCount() * LabelCount(), 0.0);
  }
  FillTransitionFloats();
}

void BinaryModel::FillTextTransitions() {
  const size_t n = LabelCount();
  transitions_.assign(n * n, 0.0);
  // The load dropped a "B" whose N x N block does not fit, so these reads stay inside.
  for (size_t i = 0; bigramFeatureId_ >= 0 && i < n * n; ++i) {
    transitions_[i] = static_cast<double>(weights_[static_cast<size_t>(bigramFeatureId_) + i]);
  }
  FillTransitionFloats();
}

// Exact: each transition came from a float weight (the records' floats, widened).
void BinaryModel::FillTransitionFloats() {
  transitionFloats_.clear();
  if (LabelCount() > kFloatTransitionsAbove) {
    transitionFloats_.assign(transitions_.begin(), transitions_.end());
  }
}

std::unique_ptr<TokenScorer> BinaryModel::Scorer() const {
  if (!binary_) return CRFModel::Scorer();
  return std::make_unique<StoreScorer<MappedStore>>(scoringPlan_, MappedWeights());
}

}  // namespace tarsel
