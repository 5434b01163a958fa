// The table printer's header rows.
#include "table_printer.h"

#include <numeric>

// Gives each column a default name (its index), alignment and width, then writes the two header
// rows from these three vectors, so each must keep at least `columns` entries.
TablePrinter::TablePrinter(const std::string& title, std::int32_t rows, std::int32_t columns,
                           std::ostream& out)
    : out(out), title(title), rows(rows), columns(columns) {
  for (std::int32_t i = 0; i < columns; ++i) {
    names.push_back(std::to_string(i));
    alignments.push_back(default_alignment);
    widths.push_back(default_width);
  }
}

void TablePrinter::PrintTableHeader() {
  table_width += std::accumulate(widths.begin(), widths.end(), 0);
  // One separator per column plus the leading one: three columns of width 5 give 15 + 4 = 19.
  if (outer_borders) table_width += columns + 1;
  if (show_index) table_width += index_width + 1;
  // The caller's stream may carry another fill character, which setw would pad with.
  out.fill(' ');
  out << '\n' << std::flush << separator;
  if (show_index) out << std::right << std::setw(index_width) << "" << separator;
  for (std::int32_t i = 0; i < columns; ++i) {
    out << std::right << std::setw(widths[i]) << names[i] << separator;
  }
  out << '\n' << std::flush << separator;
  if (show_index) out << std::right << std::setw(index_width) << ":---:" << separator;
  for (std::int32_t i = 0; i < columns; ++i) {
    out << std::right << std::setw(widths[i]) << alignments[i] << separator;
  }
}
