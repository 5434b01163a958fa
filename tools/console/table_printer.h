// Markdown tables for the console's reports: a header row, an alignment row, then the cells
// written one by one, left-padded to their column's width.
#pragma once

#include <cstdint>
#include <iomanip>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// Writes one table to one stream. Set `names`, `alignments`, `widths` and `show_index` before
// the first cell. Keeps no lock: thread-compatible, one thread at a time.
class TablePrinter {
 public:
  // `out` is not owned and must outlive the printer; `title` and `rows` are kept, not written.
  TablePrinter(const std::string& title, std::int32_t rows, std::int32_t columns,
               std::ostream& out);

  // The heading and alignment rows, each after a line break; no line break after the second.
  // Called for the first cell unless the caller has called it already.
  void PrintTableHeader();

  // One cell: a line break and the row's first separator before a row's first cell, then the
  // value left-padded to its column's width and a separator. The table ends without a line
  // break; the caller writes it.
  // Throws std::logic_error for a table without columns.
  template <class T>
  TablePrinter& operator<<(const T& value) {
    if (columns < 1) throw std::logic_error("A table needs at least one column: " + title);
    if (cells == 0) PrintTableHeader();
    const std::int32_t column = cells % columns;
    if (column == 0) {
      out << '\n' << std::flush << separator;
      out.fill(' ');
    }
    out << std::right << std::setw(widths[column]) << value << separator;
    ++cells;
    return *this;
  }

  std::ostream& out;
  std::string title;
  std::int32_t rows;
  std::int32_t columns;
  std::int32_t cells = 0;
  std::int32_t table_width = 0;
  std::int32_t default_width = 5;
  std::string default_alignment = ":---:";
  std::int32_t index_width = 3;
  bool show_index = true;
  bool outer_borders = true;
  char separator = '|';
  std::vector<std::string> names;
  std::vector<std::string> alignments;
  std::vector<std::int32_t> widths;
};
