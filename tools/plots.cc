#include "plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/utf8.h"

namespace tarsel::tools {

namespace {

// Label text is monospace, so that a label's width follows from its length.
constexpr double kLabelFont = 12.0;
constexpr double kLabelCharWidth = 7.3;
constexpr double kCell = 32.0;
constexpr double kMargin = 12.0;

std::string Number(double value, const char* format = "%.1f") {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string Percent(size_t part, size_t whole) {
  if (whole == 0) return "-";
  return Number(100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

// Characters, not bytes, so that a UTF-8 label is measured as it is drawn.
size_t Characters(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// From white to `full` as `share` goes from 0 to 1.
std::string Shade(double share, int red, int green, int blue) {
  auto mix = [share](int to) {
    return static_cast<int>(std::lround(255.0 + (to - 255.0) * std::clamp(share, 0.0, 1.0)));
  };
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", mix(red), mix(green), mix(blue));
  return buffer;
}

std::string Header(double width, double height) {
  const std::string w = Number(width, "%.0f"), h = Number(height, "%.0f");
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + w +
         "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
}

std::string Text(double x, double y, std::string_view text, std::string_view attributes) {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" " + std::string(attributes) +
         ">" + XmlEscaped(text) + "</text>\n";
}

// Text turned to read upwards, its end at (x, y).
std::string UpwardText(double x, double y, std::string_view text, std::string_view attributes) {
  return "<text transform=\"translate(" + Number(x) + "," + Number(y) +
         ") rotate(-90)\" x=\"0\" y=\"0\" " + std::string(attributes) + ">" + XmlEscaped(text) +
         "</text>\n";
}

// About five round steps from `low` to `high`.
std::vector<double> Ticks(double& low, double& high) {
  if (!(high > low)) {
    const double pad = std::max(std::fabs(low) * 0.05, 1e-6);
    low -= pad;
    high += pad;
  }
  const double rough = (high - low) / 4.0;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * power;
    if (step >= rough) break;
  }
  low = std::floor(low / step) * step;
  high = std::ceil(high / step) * step;
  std::vector<double> ticks;
  for (double t = low; t <= high + step / 2; t += step) ticks.push_back(t);
  return ticks;
}

}  // namespace

std::string XmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // An XML file must be well-formed UTF-8: a stray byte becomes U+FFFD.
      const size_t length = Utf8Length(text.substr(i));
      if (length == 0) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(text.substr(i, length));
        i += length - 1;
      }
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters cannot appear in XML 1.0 at all.
        out += static_cast<unsigned char>(c) < 0x20 && c != '\t' ? '?' : c;
    }
  }
  return out;
}

namespace {

// Where the parts of the confusion picture go, and the totals of its rows and columns.
struct ConfusionLayout {
  size_t n = 0;
  std::vector<size_t> gold, tagged;  // tokens of each gold row, of each tagged column
  double left = 0, top = 0, grid = 0;
  double recallWidth = 52.0;
  double width = 0, height = 0;
  std::string title, legend;
};

ConfusionLayout LayOutConfusion(const Confusion& confusion) {
  ConfusionLayout layout;
  const size_t n = layout.n = confusion.tags.size();
  layout.gold.assign(n, 0);
  layout.tagged.assign(n, 0);
  for (size_t g = 0; g < n; ++g) {
    for (size_t t = 0; t < n; ++t) {
      layout.gold[g] += confusion.counts[g][t];
      layout.tagged[t] += confusion.counts[g][t];
    }
  }
  size_t longest = Characters("precision");
  for (const std::string& tag : confusion.tags) longest = std::max(longest, Characters(tag));
  const double label = 8.0 + kLabelCharWidth * static_cast<double>(longest);
  const double caption = 20.0;  // "tagged" above the columns, "gold" left of the rows
  layout.top = kMargin + 34.0 + caption + label;
  layout.left = kMargin + caption + label;
  layout.grid = kCell * static_cast<double>(n);
  const std::string accuracy =
      confusion.tokens == 0 ? "-"
                            : Number(100.0 * static_cast<double>(confusion.correct) /
                                         static_cast<double>(confusion.tokens),
                                     "%.3f");
  layout.title = "Confusion matrix: accuracy " + accuracy + "% of " +
                 std::to_string(confusion.tokens) + " tokens";
  layout.legend = "cells: tokens; shade: share of the gold row; outlined: correct";
  layout.width = std::max(layout.left + layout.grid + layout.recallWidth + kMargin,
                          2 * kMargin + 8.5 * static_cast<double>(std::max(
                                                  layout.title.size(), layout.legend.size())));
  layout.height = layout.top + layout.grid + kCell + 30.0 + kMargin;
  return layout;
}

const char kMonospace[] = "font-family=\"monospace\" font-size=\"12\"";

// The title, the captions, the tags of the rows and columns and the margins' names.
std::string ConfusionLabels(const Confusion& confusion, const ConfusionLayout& layout) {
  const std::string font = kMonospace;
  const double left = layout.left, top = layout.top, grid = layout.grid;
  std::string svg = "<title>" + XmlEscaped(layout.title) + "</title>\n";
  svg += Text(kMargin, kMargin + 18, layout.title,
              "class=\"title\" font-family=\"sans-serif\" font-size=\"17\" font-weight=\"bold\"");
  svg += Text(left + grid / 2, kMargin + 34 + 14, "tagged",
              "font-family=\"sans-serif\" font-size=\"13\" text-anchor=\"middle\"");
  svg += UpwardText(kMargin + 14, top + grid / 2, "gold",
                    "font-family=\"sans-serif\" font-size=\"13\" text-anchor=\"middle\"");
  for (size_t i = 0; i < layout.n; ++i) {
    const double at = kCell * static_cast<double>(i);
    svg += Text(left - 6, top + at + kCell / 2 + 4, confusion.tags[i],
                "class=\"row\" text-anchor=\"end\" " + font);
    svg += UpwardText(left + at + kCell / 2 + 4, top - 6, confusion.tags[i],
                      "class=\"column\" text-anchor=\"start\" " + font);
  }
  svg += UpwardText(left + grid + layout.recallWidth / 2 + 4, top - 6, "recall",
                    "text-anchor=\"start\" " + font);
  svg += Text(left - 6, top + grid + kCell / 2 + 4, "precision", "text-anchor=\"end\" " + font);
  return svg;
}

// Lines between the cells, drawn under them.
std::string ConfusionGridLines(const ConfusionLayout& layout) {
  const double left = layout.left, top = layout.top, grid = layout.grid;
  std::string svg = "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
  for (size_t i = 0; i <= layout.n; ++i) {
    const double at = kCell * static_cast<double>(i);
    svg += "<line x1=\"" + Number(left) + "\" y1=\"" + Number(top + at) + "\" x2=\"" +
           Number(left + grid) + "\" y2=\"" + Number(top + at) + "\"/>\n";
    svg += "<line x1=\"" + Number(left + at) + "\" y1=\"" + Number(top) + "\" x2=\"" +
           Number(left + at) + "\" y2=\"" + Number(top + grid) + "\"/>\n";
  }
  return svg + "</g>\n";
}

// The cell of gold tag `g` tagged `t`, which holds tokens.
std::string ConfusionCell(const Confusion& confusion, const ConfusionLayout& layout, size_t g,
                          size_t t) {
  const size_t count = confusion.counts[g][t];
  const double share = static_cast<double>(count) / static_cast<double>(layout.gold[g]);
  // Errors are mostly a small share of a row: the square root shows them.
  const double depth = g == t ? share : std::sqrt(share);
  const std::string fill = g == t ? Shade(depth, 33, 102, 172) : Shade(depth, 203, 24, 29);
  const double x = layout.left + kCell * static_cast<double>(t);
  const double y = layout.top + kCell * static_cast<double>(g);
  const std::string digits = std::to_string(count);
  const double size = std::min(11.0, 1.6 * kCell / static_cast<double>(digits.size()));
  std::string svg = "<g class=\"" + std::string(g == t ? "cell diagonal" : "cell") +
                    "\"><title>gold " + XmlEscaped(confusion.tags[g]) + ", tagged " +
                    XmlEscaped(confusion.tags[t]) + ": " + digits + " tokens, " +
                    Percent(count, layout.gold[g]) + "% of the row</title>";
  svg += "<rect x=\"" + Number(x + 0.5) + "\" y=\"" + Number(y + 0.5) + "\" width=\"" +
         Number(kCell - 1) + "\" height=\"" + Number(kCell - 1) + "\" fill=\"" + fill + "\"" +
         (g == t ? " stroke=\"#08306b\" stroke-width=\"2\"" : "") + "/>";
  svg += "<text x=\"" + Number(x + kCell / 2) + "\" y=\"" + Number(y + kCell / 2 + size / 3) +
         "\" text-anchor=\"middle\" font-family=\"sans-serif\" font-size=\"" + Number(size) +
         "\" fill=\"" + (depth > 0.55 ? "#ffffff" : "#000000") + "\">" + digits +
         "</text></g>\n";
  return svg;
}

// Each row's recall right of it, each column's precision under it.
std::string ConfusionMargins(const Confusion& confusion, const ConfusionLayout& layout) {
  const std::string small = "font-family=\"sans-serif\" font-size=\"10\" text-anchor=\"middle\"";
  const std::string tiny = "font-family=\"sans-serif\" font-size=\"9\" text-anchor=\"middle\"";
  std::string svg;
  for (size_t i = 0; i < layout.n; ++i) {
    const double at = kCell * static_cast<double>(i);
    svg += Text(layout.left + layout.grid + layout.recallWidth / 2,
                layout.top + at + kCell / 2 + 4, Percent(confusion.counts[i][i], layout.gold[i]),
                "class=\"recall\" " + small);
    svg += Text(layout.left + at + kCell / 2, layout.top + layout.grid + kCell / 2 + 4,
                Percent(confusion.counts[i][i], layout.tagged[i]), "class=\"precision\" " + tiny);
  }
  return svg;
}

}  // namespace

std::string ConfusionSvg(const Confusion& confusion) {
  const ConfusionLayout layout = LayOutConfusion(confusion);
  std::string svg = Header(layout.width, layout.height);
  svg += ConfusionLabels(confusion, layout);
  svg += ConfusionGridLines(layout);
  for (size_t g = 0; g < layout.n; ++g) {
    for (size_t t = 0; t < layout.n; ++t) {
      if (confusion.counts[g][t] != 0) svg += ConfusionCell(confusion, layout, g, t);
    }
  }
  svg += ConfusionMargins(confusion, layout);
  svg += Text(kMargin, layout.height - kMargin - 4, layout.legend,
              "font-family=\"sans-serif\" font-size=\"12\" fill=\"#444444\"");
  return svg + "</svg>\n";
}

std::string LearningCurveSvg(const LearningCurve& curve) {
  struct Panel {
    const std::vector<double>* values;
    double scale;  // 100 for a share shown in percent
    std::string name, cssClass, colour;
  };
  std::vector<Panel> panels = {
      {&curve.objective, 1.0, "objective", "objective", "#1f77b4"},
      {&curve.trainingError, 100.0, "training error (%)", "training-error", "#d62728"}};
  if (!curve.heldOut.empty()) {
    panels.push_back({&curve.heldOut, 100.0, "held-out accuracy (%)", "held-out-accuracy",
                      "#2ca02c"});
  }
  const double width = 760, left = 90, right = 20, panelHeight = 190, gap = 46;
  const double top = 50;
  const double height = top + static_cast<double>(panels.size()) * (panelHeight + gap) + 10;
  const size_t count = curve.objective.size();
  double firstX = 1, lastX = static_cast<double>(std::max<size_t>(count, 1));
  const std::vector<double> xTicks = Ticks(firstX, lastX);
  auto xAt = [&](double iteration) {
    return left + (iteration - firstX) / (lastX - firstX) * (width - left - right);
  };

  std::string svg = Header(width, height);
  const std::string title = curve.title.empty() ? "Learning curve" : curve.title;
  svg += "<title>" + XmlEscaped(title) + "</title>\n";
  svg += Text(left, 28, title,
              "class=\"title\" font-family=\"sans-serif\" font-size=\"17\" font-weight=\"bold\"");
  const std::string font = "font-family=\"sans-serif\" font-size=\"11\"";
  for (size_t p = 0; p < panels.size(); ++p) {
    const Panel& panel = panels[p];
    const double y0 = top + static_cast<double>(p) * (panelHeight + gap) + 16;
    double low = 0, high = 0;
    if (!panel.values->empty()) {
      const auto [least, most] = std::minmax_element(panel.values->begin(), panel.values->end());
      low = *least * panel.scale;
      high = *most * panel.scale;
    }
    const std::vector<double> yTicks = Ticks(low, high);
    auto yAt = [&](double value) {
      return y0 + panelHeight - (value - low) / (high - low) * panelHeight;
    };
    svg += Text(left, y0 - 6, panel.name, font + " font-weight=\"bold\"");
    svg += "<rect x=\"" + Number(left) + "\" y=\"" + Number(y0) + "\" width=\"" +
           Number(width - left - right) + "\" height=\"" + Number(panelHeight) +
           "\" fill=\"none\" stroke=\"#888888\"/>\n";
    for (double tick : yTicks) {
      const double y = yAt(tick);
      svg += "<line x1=\"" + Number(left) + "\" y1=\"" + Number(y) + "\" x2=\"" +
             Number(width - right) + "\" y2=\"" + Number(y) + "\" stroke=\"#eeeeee\"/>\n";
      svg += Text(left - 6, y + 4, Number(tick, "%g"), font + " text-anchor=\"end\"");
    }
    for (double tick : xTicks) {
      const double x = xAt(tick);
      svg += "<line x1=\"" + Number(x) + "\" y1=\"" + Number(y0 + panelHeight) + "\" x2=\"" +
             Number(x) + "\" y2=\"" + Number(y0 + panelHeight + 4) + "\" stroke=\"#888888\"/>\n";
      svg += Text(x, y0 + panelHeight + 16, Number(tick, "%g"), font + " text-anchor=\"middle\"");
    }
    std::string points;
    std::string dots;
    for (size_t i = 0; i < panel.values->size(); ++i) {
      const double value = (*panel.values)[i] * panel.scale;
      const std::string x = Number(xAt(static_cast<double>(i + 1)), "%.2f");
      const std::string y = Number(yAt(value), "%.2f");
      if (i > 0) points += ' ';
      points.append(x).append(",").append(y);
      dots.append("<circle cx=\"").append(x).append("\" cy=\"").append(y);
      dots.append("\" r=\"2.5\"><title>iteration ").append(std::to_string(i + 1));
      dots.append(": ").append(Number(value, "%.6g")).append("</title></circle>\n");
    }
    svg += "<polyline class=\"" + panel.cssClass + "\" fill=\"none\" stroke=\"" + panel.colour +
           "\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
    svg += "<g class=\"" + panel.cssClass + "-points\" fill=\"" + panel.colour + "\">\n" + dots +
           "</g>\n";
  }
  svg += Text((left + width - right) / 2, height - 8, "iteration",
              font + " text-anchor=\"middle\"");
  return svg + "</svg>\n";
}

}  // namespace tarsel::tools
